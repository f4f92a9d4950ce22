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

QFont deviceFont(const QFont &font, qreal ratio)
{
    QFont device(font);
    if (font.pixelSize() > 0)
        device.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * ratio))));
    else
        device.setPointSizeF(font.pointSizeF() * ratio);
    return device;
}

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
    return static_cast<int>(std::ceil(device / ratio));
}

QGlyphRun DeviceGlyphs::run(const QGlyphRun &run, qreal ratio, Pen &pen)
{
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> at = run.positions();
    const Pen before = pen;
    pen.valid = false; // a run given back empty is drawn where Qt put it
    if (glyphs.isEmpty() || glyphs.size() != at.size())
        return {};
    const QRawFont window = run.rawFont();
    const QList<QPointF> windowAdvances = window.advancesForGlyphIndexes(glyphs);
    // Glyph by glyph: each glyph where the one before it ends, or on a new
    // line to the left of it (a run may wrap).
    for (qsizetype i = 1; i < at.size(); ++i) {
        const bool sameLine = at[i].y() == at[i - 1].y();
        if (sameLine && std::abs(at[i].x() - (at[i - 1].x() + windowAdvances[i - 1].x())) > 1e-3)
            return {};
        if (!sameLine && at[i].y() < at[i - 1].y())
            return {};
    }
    if (ratio != m_ratio || m_faces.size() >= 64) {
        m_faces.clear();
        m_ratio = ratio;
    }
    auto found = m_faces.find(window);
    if (found == m_faces.end()) {
        QRawFont device = window;
        device.setPixelSize(std::round(window.pixelSize() * ratio));
        found = m_faces.insert(window, device);
    }
    const QRawFont &device = *found;
    const QList<QPointF> advances = device.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    positions.reserve(at.size());
    for (qsizetype i = 0; i < at.size(); ++i) {
        if (i > 0 && at[i].y() == at[i - 1].y()) {
            positions << QPointF(positions.last().x() + std::round(advances[i - 1].x()), positions.last().y());
        } else if (before.valid && at[i].y() == before.windowEnd.y() && std::abs(at[i].x() - before.windowEnd.x()) < 1e-3) {
            positions << QPointF(before.deviceEnd.x(), toDevice(at[i].y(), ratio)); // where the run before ended
        } else {
            positions << QPointF(toDevice(at[i].x(), ratio), toDevice(at[i].y(), ratio));
        }
    }
    pen.valid = true;
    pen.windowEnd = QPointF(at.last().x() + windowAdvances.last().x(), at.last().y());
    pen.deviceEnd = QPointF(positions.last().x() + std::round(advances.last().x()), positions.last().y());
    QGlyphRun made;
    made.setRawFont(device);
    made.setGlyphIndexes(glyphs);
    made.setPositions(positions);
    // Its lines (underline and the like) are the caller's to draw: Qt draws
    // a run's own from the run's start, not from its first glyph.
    made.setFlags(run.flags() & ~(QGlyphRun::Underline | QGlyphRun::Overline | QGlyphRun::StrikeOut));
    return made;
}

QRect designTextBounds(const QFont &font, const QRect &rect, int flags, const QString &text, qreal ratio)
{
    if (ratio == 1.0)
        return QFontMetrics(font).boundingRect(rect, flags, text);
    const QRect device = QFontMetrics(deviceFont(font, ratio)).boundingRect(deviceRect(rect, ratio).toRect(), flags, text);
    const auto down = [&](int v) { return static_cast<int>(std::floor(v / ratio)); };
    const auto up = [&](int v) { return static_cast<int>(std::ceil(v / ratio)); };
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
    const QPointF at(toDevice(baseline.x(), ratio), toDevice(baseline.y(), ratio));
    drawWeighted(painter, [&] { painter->drawText(at, text); });
    painter->restore();
}

} // namespace vsu
