/*
 * Paints a progress bar with a one-pixel black border and its percentage centred in inverted
 * colours. A new value is clamped and stored, and the widget is redrawn only if the whole
 * percentage changed. Painting composes the complete picture in an off-screen image, then copies
 * it to the widget.
 */
#include "platform/Gauge.h"

#include "platform/Fonts.h"

#include <QPainter>

#include <algorithm>

namespace vsu {

int gaugePercent(int value, int minValue, int maxValue)
{
    if (maxValue == minValue)
        return 0;
    // Widened to 64 bits because the difference, or its product with 100, can overflow an int. The
    // division drops the fraction: 2 in a range of 0 to 3 gives 66.
    return static_cast<int>((static_cast<qint64>(value) - minValue) * 100 / (static_cast<qint64>(maxValue) - minValue));
}

int gaugeFillEdge(int percent, int width)
{
    // The edge is exclusive: at width 200, 50 percent gives 99 and fills columns 1 to 98; 100
    // percent gives 199 and fills up to 198, just inside the border.
    return percent * (width - 1) / 100;
}

QPoint gaugeTextOrigin(QSize gauge, QSize text)
{
    return {(gauge.width() - 1 - text.width()) / 2, (gauge.height() - 1 - text.height()) / 2};
}

QString gaugeText(int percent)
{
    return QStringLiteral("%1%").arg(percent);
}

QImage renderGauge(QSize size, int percent, const QColor &foreColor, const QColor &backColor,
                   const QFont &font)
{
    QImage image(size, QImage::Format_RGB32);
    // An empty size gives a null image, which has no pixels to paint or scan.
    if (size.isEmpty())
        return image;
    const QRect inside(1, 1, size.width() - 2, size.height() - 2);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.fillRect(inside, backColor);
        const int edge = gaugeFillEdge(percent, size.width());
        if (edge > 1)
            p.fillRect(QRect(1, 1, edge - 1, inside.height()), foreColor);
    }

    // The text has no colour of its own: every pixel of its glyphs inverts the
    // colour beneath. Glyphs are rendered aliased into a mask so each pixel is
    // either text or not, then the inside of the bar is inverted under them.
    QFont aliased(font);
    aliased.setStyleStrategy(QFont::NoAntialias);
    const QString text = gaugeText(percent);
    const QFontMetrics fm(aliased);
    const QSize textSize(fm.horizontalAdvance(text), designLineHeight(font));
    const QPoint origin = gaugeTextOrigin(size, textSize);
    QImage mask(size, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setFont(aliased);
        p.setPen(Qt::black);
        // drawText takes a baseline, so the ascent is added to the line's top.
        p.drawText(origin.x(), origin.y() + designAscent(font), text);
    }
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *m = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qAlpha(m[x]) != 0)
                line[x] = 0xff000000u | (~line[x] & 0x00ffffffu);
        }
    }
    return image;
}

Gauge::Gauge(QWidget *parent) : QWidget(parent)
{
    // The image covers the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::setProgress(int value)
{
    value = std::clamp(value, m_minValue, m_maxValue);
    if (value == m_progress)
        return;
    const int before = percent();
    m_progress = value;
    // repaint draws at once, without waiting for the event loop as update does.
    if (percent() != before)
        repaint();
}

void Gauge::setForeColor(const QColor &color)
{
    if (color == m_foreColor)
        return;
    m_foreColor = color;
    update();
}

void Gauge::setBackColor(const QColor &color)
{
    if (color == m_backColor)
        return;
    m_backColor = color;
    update();
}

void Gauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, renderGauge(size(), percent(), m_foreColor, m_backColor, font()));
}

} // namespace vsu
