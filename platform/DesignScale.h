// The windows are designed in pixels for a 96-dpi display. On another
// setting a window first scales its font height by dpi ÷ 96; when the digit
// "0" in that font is then not 13 pixels high, every position, size and
// control font of the window is multiplied by (new height of "0") ÷ 13.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

namespace vsu {

class DesignScale {
public:
    DesignScale() = default;
    DesignScale(int numerator, int denominator) : m_num(numerator), m_den(denominator) {}

    int numerator() const { return m_num; }
    bool isIdentity() const { return m_num == m_den; }

    // A designed length in this display's pixels, rounded to nearest.
    int px(int designed) const;
    QPoint px(QPoint designed) const { return {px(designed.x()), px(designed.y())}; }
    QSize px(QSize designed) const { return {px(designed.width()), px(designed.height())}; }
    QRect px(QRect designed) const { return {px(designed.topLeft()), px(designed.size())}; }
    // A control font's designed character height in this display's pixels.
    int fontPx(int designedHeight) const { return px(designedHeight); }

private:
    int m_num = 13;
    int m_den = 13;
};

// zeroHeight(pixels) answers the line height of "0" in the window's font at
// that character height.
DesignScale designScale(int dpi, int windowFontHeight, const std::function<int(int)> &zeroHeight);

// The height of "0" in family at pixels, for a window designed with it at
// designedHeight: measured, or, where the face standing in for family has
// bitmap sizes only (MS Sans Serif's), its designed measure grown in
// proportion, as the scalable design-time face would.
int designZeroHeight(const QString &family, int designedHeight, int pixels);

// The scale for a window whose font is family at designedHeight pixels, on
// the primary screen's logical dpi.
DesignScale screenDesignScale(const QString &family, int designedHeight);

} // namespace vsu
