#include "controls/Gauge.h"

#include "platform/DesignText.h"
#include "platform/Fonts.h"

#include <QAccessible>

#include <QPainter>

#include <algorithm>

namespace vsu {

int gaugePercent(int value, int minValue, int maxValue)
{
    if (maxValue == minValue)
        return 0;
    return static_cast<int>((static_cast<qint64>(value) - minValue) * 100 / (static_cast<qint64>(maxValue) - minValue));
}

int gaugeFillEdge(int percent, int width)
{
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
                   const QFont &font, qreal devicePixelRatio)
{
    QImage image((QSizeF(size) * devicePixelRatio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    if (size.isEmpty())
        return image;
    // Drawn in gauge pixels; the painter maps them onto the device pixels.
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
    // colour beneath. Glyphs are rendered aliased into a mask, clipped to the
    // inside of the bar, so each device pixel is either text or not; then the
    // pixels under them are inverted.
    QFont aliased(font);
    aliased.setStyleStrategy(QFont::NoAntialias);
    const QString text = gaugeText(percent);
    const QSize textSize(designTextWidth(aliased, text, devicePixelRatio), designLineHeight(font));
    const QPoint origin = gaugeTextOrigin(size, textSize);
    QImage mask(image.size(), QImage::Format_ARGB32);
    mask.setDevicePixelRatio(devicePixelRatio);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setClipRect(inside);
        p.setFont(aliased);
        p.setPen(Qt::black);
        drawDesignText(&p, QPoint(origin.x(), origin.y() + designAscent(font)), text);
    }
    for (int y = 0; y < image.height(); ++y) {
        const auto *m = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(m[x]) != 0)
                line[x] = 0xff000000u | (~line[x] & 0x00ffffffu);
        }
    }
    return image;
}

Gauge::Gauge(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::setProgress(int value)
{
    value = std::clamp(value, m_minValue, m_maxValue);
    if (value == m_progress)
        return;
    const int before = percent();
    m_progress = value;
    if (percent() != before) {
        repaint();
        // A screen reader hears of the same changes the eye sees, no more.
        QAccessibleValueChangeEvent changed(this, percent());
        QAccessible::updateAccessibility(&changed);
    }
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
    p.drawImage(0, 0, renderGauge(size(), percent(), m_foreColor, m_backColor, font(), devicePixelRatioF()));
}

} // namespace vsu
