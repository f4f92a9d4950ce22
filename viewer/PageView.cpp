#include "viewer/PageView.h"

#include "viewer/PageDocument.h"

#include "controls/Colours.h"
#include "platform/FirstFrame.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>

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
    setLineWrapMode(FixedPixelWidth);
    keepLineWidth();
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

void PageView::keepLineWidth()
{
    // Lines are as long as the view leaves them beside its scroll bar,
    // whether the page needs the bar or not. Qt lays a page out in steps
    // from the top; when the first steps find it taller than the view, the
    // bar appears, the view narrows, and Qt lays out all it has again at the
    // new width: a long page's first showing cost its layout twice.
    const int width = std::max(1, contentsRect().width() - verticalScrollBar()->sizeHint().width());
    if (lineWrapColumnOrWidth() != width)
        setLineWrapColumnOrWidth(width);
}

void PageView::resizeEvent(QResizeEvent *event)
{
    keepLineWidth();
    QTextBrowser::resizeEvent(event);
}

void PageView::showHtml(const QString &html, const QUrl &base)
{
    m_base = base;
    m_rebuilt = false;
    keepLineWidth();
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
    m_rebuilt = true;
    keepLineWidth();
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

void PageView::paintEvent(QPaintEvent *event)
{
    // Qt draws a selection through a clip of its lines, which its painter
    // builds again for every piece of text it draws under it: at a device
    // ratio of 2, a server's page selected whole costs it tens of ms a
    // frame, in proportion to the pieces on screen. A server's page selected
    // is drawn here instead: the selection's rectangles filled once, the
    // text drawn once outside them and once, in the selection's ink, inside.
    // A link reached with Tab or a click is marked by Qt itself (a frame,
    // not a selection), which costs it one piece.
    if (!m_rebuilt || !textCursor().hasSelection() || selectionWithinOneLink()) {
        QTextBrowser::paintEvent(event);
        return;
    }
    paintSelected(event);
}

QMimeData *PageView::createMimeDataFromSelection() const
{
    if (!m_rebuilt)
        return QTextBrowser::createMimeDataFromSelection();
    // A server's page is copied as its text. Qt's own copy is a copy of the
    // selected part of the document, formats and grids and all, made at
    // every change of the selection for the desktop's primary selection:
    // 10 to 20 ms on the window's thread for a page selected whole.
    auto *copied = new QMimeData;
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    text.remove(QChar(0x200B));
    copied->setText(text);
    return copied;
}

bool PageView::selectionWithinOneLink() const
{
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    const QTextBlock block = document()->findBlock(from);
    if (!block.contains(to - 1))
        return false;
    QString href;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() + fragment.length() <= from || fragment.position() >= to)
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (!format.isAnchor() || format.anchorHref().isEmpty() || (!href.isEmpty() && format.anchorHref() != href))
            return false;
        href = format.anchorHref();
    }
    return !href.isEmpty();
}

void PageView::paintSelected(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int dx = isRightToLeft() ? horizontalScrollBar()->maximum() - horizontalScrollBar()->value()
                                   : horizontalScrollBar()->value();
    const QPoint offset(dx, verticalScrollBar()->value());
    painter.translate(-offset);
    const QRect area = event->rect().translated(offset);

    // The selection's rectangles on screen, line by line: a line selected
    // whole is its line box, a line it begins or ends in spans from one end's
    // place to the other's.
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    // Only the blocks on screen: asking where a block lies lays the page
    // out down to it, which Qt otherwise does in steps over later turns.
    const int top = layout->hitTest(QPointF(area.left(), area.top()), Qt::FuzzyHit);
    const QTextBlock first = document()->findBlock(std::max(from, top));
    const auto onScreen = [&](const QTextBlock &block) {
        return block.isValid() && block.position() <= to && layout->blockBoundingRect(block).top() <= area.bottom();
    };
    QRegion selected;
    // Whether every block on screen is selected whole (Ctrl+A): then there
    // is no text outside the selection to draw, and no clip to draw through.
    bool whole = from <= document()->findBlock(top).position();
    QTextBlock block = first;
    for (; onScreen(block); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        if (!box.intersects(area) || !block.layout())
            continue;
        whole = whole && block.position() + block.length() - 1 <= to;
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const int start = block.position() + line.textStart();
            const int end = start + line.textLength();
            const bool last = i + 1 == lines->lineCount();
            if (end + (last ? 1 : 0) <= from || start >= to)
                continue;
            QRectF rect = line.naturalTextRect().translated(box.topLeft());
            if (start < from || end > to) {
                const qreal a = line.cursorToX(std::max(from, start) - block.position());
                const qreal b = line.cursorToX(std::min(to, end) - block.position());
                rect.setLeft(box.left() + std::min(a, b));
                rect.setRight(box.left() + std::max(a, b));
            }
            rect.setBottom(std::ceil(rect.bottom()));
            selected += rect.toAlignedRect() & area;
        }
    }
    if (block.isValid() && layout->blockBoundingRect(block).top() <= area.bottom())
        whole = false; // a block on screen after the selection's end

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.cursorPosition = -1;
    context.clip = area;
    for (const QRect &rect : selected)
        painter.fillRect(rect, palette().brush(QPalette::Highlight));
    // A clip of many rectangles is rebuilt by the raster engine at every
    // piece of text drawn under it, its scan lines allocated afresh at the
    // device's height each time: at a device ratio of 2 the page selected
    // whole costs the window's thread a frame in that alone.
    if (!whole) {
        painter.setClipRegion(QRegion(area) - selected);
        layout->draw(&painter, context);
    }

    // Inside the selection every piece of text, links too, in the
    // selection's ink, as Qt draws a selection.
    context.palette.setBrush(QPalette::Text, palette().brush(QPalette::HighlightedText));
    if (!whole)
        painter.setClipRegion(selected);
    else
        painter.setClipping(false);
    QList<std::pair<QTextLayout *, QTextOption>> inked;
    for (QTextBlock inBlock = first; onScreen(inBlock); inBlock = inBlock.next()) {
        if (!inBlock.layout() || !layout->blockBoundingRect(inBlock).intersects(area))
            continue;
        QTextLayout *lines = inBlock.layout();
        QTextOption option = lines->textOption();
        inked.append({lines, option});
        option.setFlags(option.flags() | QTextOption::SuppressColors);
        lines->setTextOption(option);
    }
    layout->draw(&painter, context);
    for (const auto &[lines, option] : inked)
        lines->setTextOption(option);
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
