#include "viewer/PageView.h"

#include "viewer/PageDocument.h"

#include "controls/Colours.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextObjectInterface>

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

void PageView::showHtml(const QString &html, const QUrl &base)
{
    m_base = base;
    // Registered before every page: a new document layout would bring Qt's
    // own picture handler back.
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, m_images);
    document()->setMetaInformation(QTextDocument::DocumentUrl, base.toString());
    setHtml(html);
}

void PageView::showRebuilt(const RebuiltPage &page, const QUrl &base)
{
    m_base = base;
    fillDocument(document(), page, palette().color(QPalette::Link));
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

// Where a window pixel is more than one device pixel, Qt would place the
// page's glyphs at its window-pixel advances scaled up, unevenly. Qt draws
// the page (lists' marks, grids' lines), then each line of text in sight is
// cleared, its selected part filled, and its glyphs drawn here at the face's
// own advances for the device's pixel size. The pages shown here have no
// backgrounds of their own behind text, so a cleared line is the page's.
void PageView::paintEvent(QPaintEvent *event)
{
    const qreal ratio = viewport()->devicePixelRatioF();
    if (ratio == 1.0) {
        QTextBrowser::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    const QRect exposed = event->rect().translated(offset);
    QTextDocument *doc = document();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = exposed;
    context.cursorPosition = -1;
    doc->documentLayout()->draw(&painter, context);
    drawTextAtDeviceSize(&painter, exposed, ratio);
}

namespace {

// A run's underline, strike-out and overline, each line of the run from its
// first glyph to the end of its last, in the run's own face: drawn here
// rather than by the glyph run, so that they follow the glyphs' places.
void drawLines(QPainter *painter, const QPointF &origin, const QGlyphRun &run, const QTextCharFormat &format,
               const QBrush &brush)
{
    const bool under = format.fontUnderline(), through = format.fontStrikeOut(), over = format.fontOverline();
    if (!under && !through && !over)
        return;
    const QRawFont face = run.rawFont();
    const QList<QPointF> at = run.positions();
    const QList<QPointF> advances = face.advancesForGlyphIndexes(run.glyphIndexes());
    const qreal thickness = std::max<qreal>(1, std::round(face.lineThickness()));
    const auto line = [&](qreal left, qreal right, qreal baseline) {
        const auto bar = [&](qreal y) { painter->fillRect(QRectF(left, std::round(y), right - left, thickness), brush); };
        if (under)
            bar(baseline + std::max<qreal>(1, std::round(face.underlinePosition())));
        if (through)
            bar(baseline - face.ascent() / 3);
        if (over)
            bar(baseline - face.ascent());
    };
    qsizetype first = 0;
    for (qsizetype i = 1; i <= at.size(); ++i) {
        if (i == at.size() || at[i].y() != at[first].y()) {
            line(origin.x() + at[first].x(), origin.x() + at[i - 1].x() + advances[i - 1].x(), origin.y() + at[first].y());
            first = i;
        }
    }
}

} // namespace

namespace {

// A line of text in sight: its block, where its layout starts in the
// document, its box, and the document positions it holds.
struct ShownLine {
    QTextBlock block;
    QTextLine line;
    QPointF origin;
    QRectF box;
    int from = 0;
    int to = 0;
};

// Only the lines in sight: the work is the lines shown, however long the
// page or its blocks.
QList<ShownLine> linesInSight(QTextDocument *doc, const QRect &exposed)
{
    QList<ShownLine> shown;
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        const QTextLayout *text = block.layout();
        if (!box.intersects(exposed) || text == nullptr)
            continue;
        // The layout's own origin in the document: its box where the
        // document put it, less the box's place within the layout.
        const QPointF origin = box.topLeft() - text->boundingRect().topLeft();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            const QRectF lineBox = line.rect().translated(origin);
            const int from = block.position() + line.textStart();
            // A rule's or an empty block's line has no text: Qt's drawing stays.
            if (line.textLength() > 0 && lineBox.bottom() >= exposed.top() && lineBox.top() <= exposed.bottom() + 1)
                shown.append({block, line, origin, lineBox, from, from + line.textLength()});
        }
    }
    return shown;
}

} // namespace

void PageView::drawTextAtDeviceSize(QPainter *painter, const QRect &exposed, qreal ratio)
{
    const QTextCursor chosen = textCursor();
    const int chosenFrom = chosen.hasSelection() ? chosen.selectionStart() : -1;
    const int chosenTo = chosen.hasSelection() ? chosen.selectionEnd() : -1;
    const QBrush plain = palette().brush(QPalette::Text);
    const QBrush highlighted = palette().brush(QPalette::HighlightedText);
    const QList<ShownLine> shown = linesInSight(document(), exposed);

    // Qt's glyphs first go, a window pixel beyond each line too (a hinted
    // glyph at the device size may reach past the line's box); then the
    // selection is marked as Qt marks it, up to the line's end where it goes
    // on past it; only then is any text drawn, so no clearing cuts into it.
    for (const ShownLine &s : shown)
        painter->fillRect(s.box.adjusted(0, -1, 0, 1), palette().brush(QPalette::Base));
    for (const ShownLine &s : shown) {
        const int marked = std::clamp(chosenFrom, s.from, s.to), markedTo = std::clamp(chosenTo, s.from, s.to);
        if (markedTo > marked || (chosenFrom <= s.from && chosenTo > s.to)) {
            const int start = s.block.position();
            const qreal left = s.origin.x() + s.line.cursorToX(marked - start);
            const qreal right = chosenTo > s.to ? s.box.right() : s.origin.x() + s.line.cursorToX(markedTo - start);
            painter->fillRect(QRectF(left, s.box.top(), right - left, s.box.height()), palette().brush(QPalette::Highlight));
        }
    }

    DeviceGlyphs::Pen pen;
    const auto draw = [&](const QList<QGlyphRun> &runs, const QPointF &origin, const QBrush &brush,
                          const QTextCharFormat &format) {
        painter->setPen(QPen(brush, 1));
        for (QGlyphRun run : runs) {
            const QGlyphRun device = m_deviceGlyphs.run(run, ratio, pen);
            if (device.isEmpty()) {
                run.setFlags(run.flags() & ~(QGlyphRun::Underline | QGlyphRun::Overline | QGlyphRun::StrikeOut));
                painter->drawGlyphRun(origin, run);
                drawLines(painter, origin, run, format, brush);
                continue;
            }
            painter->save();
            painter->scale(1 / ratio, 1 / ratio);
            const QPointF at(std::round(origin.x() * ratio), std::round(origin.y() * ratio));
            painter->drawGlyphRun(at, device);
            drawLines(painter, at, device, format, brush);
            painter->restore();
        }
    };
    // Each line with the pieces of its block's fragments on it, split where
    // the selection starts and ends; the fragments walked once a block.
    QTextBlock block;
    QTextBlock::iterator fragments;
    for (const ShownLine &s : shown) {
        const int start = s.block.position();
        if (s.block != block) {
            block = s.block;
            fragments = block.begin();
        }
        while (!fragments.atEnd() && fragments.fragment().position() + fragments.fragment().length() <= s.from)
            ++fragments;
        pen = {};
        for (auto it = fragments; !it.atEnd() && it.fragment().position() < s.to; ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QBrush own = format.foreground().style() == Qt::NoBrush ? plain : format.foreground();
            const int from = std::max(fragment.position(), s.from);
            const int to = std::min(fragment.position() + fragment.length(), s.to);
            const int a = std::clamp(chosenFrom, from, to), b = std::clamp(chosenTo, from, to);
            // A line's runs are asked by places within its block.
            if (a > from)
                draw(s.line.glyphRuns(from - start, a - from), s.origin, own, format);
            if (b > a)
                draw(s.line.glyphRuns(a - start, b - a), s.origin, highlighted, format);
            if (to > b)
                draw(s.line.glyphRuns(b - start, to - b), s.origin, own, format);
        }
    }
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
