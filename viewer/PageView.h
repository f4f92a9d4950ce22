// The page side of the view, in Qt's rich-text browser: our own HTML (the
// help pages, the view's error pages) as written, and a server's page only
// as rebuilt by the loader (page/PageRebuild), set into a document here piece
// by piece, so that nothing of what the server wrote is read as markup. It
// runs no scripts, and a page from the network loads nothing at all, least of
// all local files: every resource is answered here, never by Qt's loaders.
#pragma once

#include "page/PageRebuild.h"
#include "viewer/PageLooks.h"

#include <QFutureWatcher>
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

    // How text is measured here: as it is drawn at the view's device pixels.
    PageMetrics metrics() const;
    // Resolves every font a server's page may use now, rather than a few at
    // each turn of the event loop from the view's first showing.
    void resolveLooks();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    bool selectionWithinOneLink() const;
    void paintSelected(QPaintEvent *event);
    void resolveLooksAhead();
    void resolveSomeLooks();
    void keepLineWidth();

    QUrl m_base;
    bool m_rebuilt = false;  // a server's page is shown
    PageImages *m_images = nullptr;
    QFutureWatcher<PageLooks> *m_looksMade = nullptr;
    PageLooks m_looks;
};

} // namespace vsu
