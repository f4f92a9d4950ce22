/*
 * Measures and draws text at the display's real pixels while callers keep to window pixels. At a
 * ratio of 1 the calls go straight to Qt; otherwise font and coordinates are enlarged to whole
 * device pixels, and the painter is scaled down by the same ratio to cancel it. Widths and bounds
 * are converted back, rounded outwards.
 */
#include "platform/DesignText.h"

#include "platform/Fonts.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace vsu {

namespace {

qreal ratioOf(const QPainter *painter)
{
    const QPaintDevice *device = painter->device();
    return device != nullptr ? device->devicePixelRatioF() : 1.0;
}

qreal toDevice(qreal windowPixels, qreal ratio)
{
    return std::round(windowPixels * ratio);
}

// Rounds the edges rather than the size, so neighbouring rectangles still meet. At 1.5, columns 1
// and 2, each one wide, become 2 to 3 and 3 to 5. The far edge is left plus width because
// QRect::right() is one less.
QRectF deviceRect(const QRect &rect, qreal ratio)
{
    return {QPointF(toDevice(rect.left(), ratio), toDevice(rect.top(), ratio)),
            QPointF(toDevice(rect.left() + rect.width(), ratio), toDevice(rect.top() + rect.height(), ratio))};
}

// Draws text in the painter's font, and where the face's bold is lighter
// than designed, again one device pixel further right for each column it
// lacks: its stems widen, its advances stay the face's. Lines under the text
// are drawn once.
template <typename Draw>
void drawWeighted(QPainter *painter, const Draw &draw)
{
    draw();
    const int columns = boldColumns(painter->font());
    if (columns == 0)
        return;
    // Converts one device pixel into the painter's current units. The shifts add up, so the second
    // extra pass lands two pixels to the right.
    const qreal scale = painter->deviceTransform().m11();
    const qreal step = scale > 0 ? 1 / scale : 1;
    painter->save();
    QFont plain = painter->font();
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    plain.setOverline(false);
    painter->setFont(plain);
    for (int i = 0; i < columns; ++i) {
        painter->translate(step, 0);
        draw();
    }
    painter->restore();
}

} // namespace

// A font sized in points reports a pixel size of -1 and is scaled in points. Otherwise the size is
// rounded, 13 at 1.25 giving 16, and held at 1 or more because Qt refuses zero.
QFont deviceFont(const QFont &font, qreal ratio)
{
    QFont device(font);
    if (font.pixelSize() > 0)
        device.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * ratio))));
    else
        device.setPointSizeF(font.pointSizeF() * ratio);
    return device;
}

// Returns device pixels, with one entry for each glyph, which need not be one for each character.
QList<int> deviceGlyphPositions(const QFont &font, const QString &text, qreal ratio)
{
    QTextLayout layout(text, deviceFont(font, ratio));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<int> positions;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (const QPointF &at : run.positions())
            positions << static_cast<int>(std::lround(at.x()));
    }
    return positions;
}

int designTextWidth(const QFont &font, const QString &text, qreal ratio)
{
    if (ratio == 1.0)
        return QFontMetrics(font).horizontalAdvance(text);
    const int device = QFontMetrics(deviceFont(font, ratio)).horizontalAdvance(text);
    // Rounds up so the text fits: 101 device pixels at 1.5 need 68.
    return static_cast<int>(std::ceil(device / ratio));
}

QRect designTextBounds(const QFont &font, const QRect &rect, int flags, const QString &text, qreal ratio)
{
    if (ratio == 1.0)
        return QFontMetrics(font).boundingRect(rect, flags, text);
    const QRect device = QFontMetrics(deviceFont(font, ratio)).boundingRect(deviceRect(rect, ratio).toRect(), flags, text);
    const auto down = [&](int v) { return static_cast<int>(std::floor(v / ratio)); };
    const auto up = [&](int v) { return static_cast<int>(std::ceil(v / ratio)); };
    // QRect's second corner is inclusive, hence the -1. At 1.5, a device left of 4 and width of 10
    // give columns 2 to 9.
    return QRect(QPoint(down(device.left()), down(device.top())),
                 QPoint(up(device.left() + device.width()) - 1, up(device.top() + device.height()) - 1));
}

void drawDesignText(QPainter *painter, const QRect &rect, int flags, const QString &text)
{
    const qreal ratio = ratioOf(painter);
    if (ratio == 1.0) {
        drawWeighted(painter, [&] { painter->drawText(rect, flags, text); });
        return;
    }
    const QFont window = painter->font();
    const QFont device = deviceFont(window, ratio);
    QRectF area = deviceRect(rect, ratio);
    // Puts the baseline where the window font's would fall. With a window ascent of 11 at 1.5,
    // that is 17; a device ascent of 16 then moves the text down by 1.
    if (flags & Qt::AlignTop)
        area.translate(0, toDevice(QFontMetrics(window).ascent(), ratio) - QFontMetrics(device).ascent());
    painter->save();
    painter->scale(1 / ratio, 1 / ratio);
    painter->setFont(device);
    drawWeighted(painter, [&] { painter->drawText(area, flags, text); });
    painter->restore();
}

void drawDesignText(QPainter *painter, const QPoint &baseline, const QString &text)
{
    const qreal ratio = ratioOf(painter);
    if (ratio == 1.0) {
        drawWeighted(painter, [&] { painter->drawText(baseline, text); });
        return;
    }
    const QFont device = deviceFont(painter->font(), ratio);
    painter->save();
    painter->scale(1 / ratio, 1 / ratio);
    painter->setFont(device);
    // Starts on a whole device pixel, in the coordinates that the scaling above has set up.
    const QPointF at(toDevice(baseline.x(), ratio), toDevice(baseline.y(), ratio));
    drawWeighted(painter, [&] { painter->drawText(at, text); });
    painter->restore();
}

} // namespace vsu
