// The bar gauge: a white bar inside a 1-pixel black border, filled from the
// left in proportion to its value, with the percentage centred on it in
// inverted colours. A new value is painted before the setter returns, and only
// when the percentage shown changes.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

namespace vsu {

// Pure geometry of the gauge, shared by the painting and the tests.
int gaugePercent(int value, int minValue, int maxValue);
// Right edge F of the fill: the fill covers columns 1 to F - 1 (column 0 is
// the left border).
int gaugeFillEdge(int percent, int width);
QPoint gaugeTextOrigin(QSize gauge, QSize text);
QString gaugeText(int percent);

// Renders the whole gauge: border, background, fill and inverted text, at
// devicePixelRatio device pixels per gauge pixel, so that it is drawn as
// sharp as the screen allows.
QImage renderGauge(QSize size, int percent, const QColor &foreColor, const QColor &backColor,
                   const QFont &font, qreal devicePixelRatio = 1.0);

class Gauge : public QWidget {
    Q_OBJECT
public:
    explicit Gauge(QWidget *parent = nullptr);

    int progress() const { return m_progress; }
    void setProgress(int value);
    int minValue() const { return m_minValue; }
    int maxValue() const { return m_maxValue; }
    int percent() const { return gaugePercent(m_progress, m_minValue, m_maxValue); }

    QColor foreColor() const { return m_foreColor; }
    void setForeColor(const QColor &color);
    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_minValue = 0;
    int m_maxValue = 100;
    int m_progress = 0;
    QColor m_foreColor = Qt::black;
    QColor m_backColor = Qt::white;
};

} // namespace vsu
