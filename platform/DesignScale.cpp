/*
 * Works out by how much a window designed at 96 dpi must grow, and applies that to its lengths.
 * screenDesignScale() supplies the screen's dpi and a way to measure, and designScale() turns the
 * measured height into a fraction over 13.
 */
#include "platform/DesignScale.h"

#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace vsu {

namespace {
constexpr int kDesignDpi = 96;
constexpr int kDesignZeroHeight = 13;

// Multiplies as double, so the product cannot overflow an int, and rounds halves away from zero.
int mulDiv(int value, int num, int den)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * num / den));
}
} // namespace

int DesignScale::px(int designed) const
{
    return m_num == m_den ? designed : mulDiv(designed, m_num, m_den);
}

DesignScale designScale(int dpi, int windowFontHeight, const std::function<int(int)> &zeroHeight)
{
    if (dpi == kDesignDpi || dpi <= 0)
        return DesignScale(kDesignZeroHeight, kDesignZeroHeight);
    // At 120 dpi a 13-pixel font becomes 16. If its "0" measures 16, the scale is 16/13 and a
    // length of 100 becomes 123.
    const int scaledFont = mulDiv(windowFontHeight, dpi, kDesignDpi);
    const int zero = zeroHeight(scaledFont);
    if (zero <= 0 || zero == kDesignZeroHeight)
        return DesignScale(kDesignZeroHeight, kDesignZeroHeight);
    return DesignScale(zero, kDesignZeroHeight);
}

int designZeroHeight(const QString &family, int designedHeight, int pixels)
{
    const QFont font = designFont(family, pixels);
    const QString resolved = QFontInfo(font).family();
    // Asks about the family actually matched. A designed height of zero or less goes here too,
    // avoiding a division by zero below.
    if (QFontDatabase::isSmoothlyScalable(resolved) || designedHeight <= 0)
        return designLineHeight(font);
    return mulDiv(designLineHeight(designFont(family, designedHeight)), pixels, designedHeight);
}

DesignScale screenDesignScale(const QString &family, int designedHeight)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : kDesignDpi;
    return designScale(dpi, designedHeight, [&family, designedHeight](int pixels) {
        return designZeroHeight(family, designedHeight, pixels);
    });
}

} // namespace vsu
