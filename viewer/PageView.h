// The page side of the view, in Qt's rich-text browser: our own HTML (the
// help pages, the view's error pages) as written, and a server's page only
// as rebuilt by the loader (page/PageRebuild), set into a document here piece
// by piece, so that nothing of what the server wrote is read as markup. It
// runs no scripts, and a page from the network loads nothing at all, least of
// all local files: every resource is answered here, never by Qt's loaders.
#pragma once

#include "page/PageRebuild.h"
#include "platform/DesignText.h"

#include <QTextBrowser>
#include <QUrl>

namespace vsu {

class PageImages;

class PageView : public QTextBrowser {
public:
    explicit PageView(QWidget *parent = nullptr);

    // Shows html whose relative references resolve against base; only a
    // local page (base a file URL) may load local pictures and style sheets.
    void showHtml(const QString &html, const QUrl &base);
    // Shows a server's page as rebuilt; its links resolve against base.
    void showRebuilt(const RebuiltPage &page, const QUrl &base);

    // A refused resource is an empty value, never an invalid one: Qt reads
    // an invalid answer as "not found" and then opens the name as a file.
    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void drawTextAtDeviceSize(QPainter *painter, const QRect &exposed, qreal ratio);

    QUrl m_base;
    PageImages *m_images = nullptr;
    DeviceGlyphs m_deviceGlyphs;
};

} // namespace vsu
