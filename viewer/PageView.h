// The page side of the view: simple HTML (the help pages, a server's page,
// the view's own error pages) in Qt's rich-text browser. It runs no scripts,
// and a page from the network loads nothing at all, least of all local files:
// every resource it names is answered here, never by Qt's own file loaders.
#pragma once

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

    // A refused resource is an empty value, never an invalid one: Qt reads
    // an invalid answer as "not found" and then opens the name as a file.
    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QUrl m_base;
    PageImages *m_images = nullptr;
};

} // namespace vsu
