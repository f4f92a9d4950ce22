// The page side of the view: simple HTML (the help pages, a server's page,
// the view's own error pages) in Qt's rich-text browser. It runs no scripts,
// and a page from the network loads nothing at all, least of all local files.
#pragma once

#include <QTextBrowser>
#include <QUrl>

namespace vsu {

class PageView : public QTextBrowser {
public:
    explicit PageView(QWidget *parent = nullptr);

    // Shows html whose relative references resolve against base; only a
    // local page (base a file URL) may load local pictures and style sheets.
    void showHtml(const QString &html, const QUrl &base);

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QUrl m_base;
};

} // namespace vsu
