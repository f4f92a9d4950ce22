#include "viewer/PageView.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QTextDocument>

namespace vsu {

namespace {
constexpr qint64 kMaxResourceBytes = 4 * 1024 * 1024;
}

PageView::PageView(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
}

void PageView::showHtml(const QString &html, const QUrl &base)
{
    m_base = base;
    document()->setMetaInformation(QTextDocument::DocumentUrl, base.toString());
    setHtml(html);
}

QVariant PageView::loadResource(int type, const QUrl &name)
{
    if (!m_base.isLocalFile())
        return {};
    const QUrl url = m_base.resolved(name);
    if (!url.isLocalFile())
        return {};
    QFile file(url.toLocalFile());
    if (file.size() > kMaxResourceBytes || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
        return QString::fromUtf8(bytes);
    return bytes;
}

void PageView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copiar"), this, &QTextEdit::copy);
    copy->setEnabled(textCursor().hasSelection());
    menu.addAction(QStringLiteral("Seleccionar todo"), this, &QTextEdit::selectAll);
    menu.exec(event->globalPos());
}

} // namespace vsu
