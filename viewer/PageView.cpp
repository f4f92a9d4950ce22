#include "viewer/PageView.h"

#include "viewer/PageDocument.h"

#include "controls/Colours.h"
#include "platform/FirstFrame.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QTimer>
#include <QtConcurrent>

namespace vsu {

namespace {
constexpr qint64 kMaxResourceBytes = 4 * 1024 * 1024;

QImage toImage(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QImage:
        return value.value<QImage>();
    case QMetaType::QPixmap:
        return value.value<QPixmap>().toImage();
    case QMetaType::QByteArray:
        return QImage::fromData(value.toByteArray());
    default:
        return {};
    }
}
} // namespace

// Draws a page's pictures from what the document's resources give and from
// nothing else. Qt's own handler, when a resource comes back empty, loads the
// picture's name from disk itself (trying a dozen suffixes and "@2x" names
// on the way), whatever page the name came from.
class PageImages : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        const QSizeF natural = pictureOf(doc, image).size();
        const bool hasWidth = image.hasProperty(QTextFormat::ImageWidth);
        const bool hasHeight = image.hasProperty(QTextFormat::ImageHeight);
        if (hasWidth && hasHeight)
            return {image.width(), image.height()};
        if (hasWidth && natural.width() > 0)
            return {image.width(), natural.height() * image.width() / natural.width()};
        if (hasHeight && natural.height() > 0)
            return {natural.width() * image.height() / natural.height(), image.height()};
        return natural;
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int,
                    const QTextFormat &format) override
    {
        const QImage picture = pictureOf(doc, format.toImageFormat());
        if (picture.isNull())
            return;
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(rect, picture);
        painter->restore();
    }

private:
    static QImage pictureOf(QTextDocument *doc, const QTextImageFormat &format)
    {
        return toImage(doc->resource(QTextDocument::ImageResource, QUrl(format.name())));
    }
};

PageView::PageView(QWidget *parent) : QTextBrowser(parent), m_images(new PageImages(this))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The page's paper and ink come as a pair: a dark desktop's base colour
    // under a page written in black would hide it. The selection keeps the
    // desktop's colour, with its text checked against it.
    const QPalette desktop = palette();
    QPalette paper;
    paper.setColor(QPalette::Base, kPagePaper);
    paper.setColor(QPalette::Text, kPageInk);
    paper.setColor(QPalette::Link, kPageLink);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        paper.setColor(group, QPalette::HighlightedText,
                       legibleOn(desktop.color(group, QPalette::HighlightedText), desktop.color(group, QPalette::Highlight)));
    }
    setPalette(paper);
}

PageMetrics PageView::metrics() const
{
    return pageMetricsFor(viewport()->devicePixelRatioF());
}

void PageView::showHtml(const QString &html, const QUrl &base)
{
    m_base = base;
    document()->setDefaultFont(pageBaseFont(font(), metrics()));
    // Registered before every page: a new document layout would bring Qt's
    // own picture handler back.
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, m_images);
    document()->setMetaInformation(QTextDocument::DocumentUrl, base.toString());
    setHtml(html);
}

void PageView::showRebuilt(const RebuiltPage &page, const QUrl &base)
{
    m_base = base;
    resolveLooksAhead();
    document()->setDefaultFont(pageBaseFont(font(), metrics()));
    fillDocument(document(), page, palette().color(QPalette::Link), metrics());
    document()->setMetaInformation(QTextDocument::DocumentUrl, base.toString());
}

QVariant PageView::loadResource(int type, const QUrl &name)
{
    const bool text = type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource
        || type == QTextDocument::MarkdownResource;
    const QVariant refused = text ? QVariant(QString()) : QVariant(QByteArray());
    if (!m_base.isLocalFile())
        return refused;
    const QUrl url = m_base.resolved(name);
    if (!url.isLocalFile())
        return refused;
    QFile file(url.toLocalFile());
    if (file.size() > kMaxResourceBytes || !file.open(QIODevice::ReadOnly))
        return refused;
    const QByteArray bytes = file.readAll();
    if (text)
        return QString::fromUtf8(bytes);
    return bytes;
}

void PageView::showEvent(QShowEvent *event)
{
    QTextBrowser::showEvent(event);
    // Not before the window's first frame: the worker would compete with it
    // for the fonts.
    afterFirstFrame(this, [this] { resolveLooksAhead(); });
}

void PageView::resolveLooksAhead()
{
    if (m_looksMade != nullptr)
        return;
    // The faces' coverage is read and the set made on a worker; the fonts
    // are then resolved here, where pages are laid out, a few a turn.
    m_looksMade = new QFutureWatcher<PageLooks>(this);
    connect(m_looksMade, &QFutureWatcherBase::finished, this, [this] {
        if (m_looks.count() == 0)
            m_looks = m_looksMade->result();
        resolveSomeLooks();
    });
    const QFont viewFont = font();
    const PageMetrics wanted = metrics();
    m_looksMade->setFuture(QtConcurrent::run([viewFont, wanted] { return PageLooks(TextFaces::installed(), viewFont, wanted); }));
}

void PageView::resolveSomeLooks()
{
    if (m_looks.resolveSome())
        QTimer::singleShot(0, this, &PageView::resolveSomeLooks);
}

void PageView::resolveLooks()
{
    resolveLooksAhead();
    m_looksMade->waitForFinished();
    m_looks = m_looksMade->result();
    m_looks.resolveAll();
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

#include "PageView.moc"
