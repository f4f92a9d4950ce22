// The colours the windows are designed in, named once: the window system's
// named colours, and colours the designs store as numbers (0x00BBGGRR, the
// window system's COLORREF).
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace vsu {

inline const QColor clSilver(192, 192, 192);
inline const QColor clWhite(255, 255, 255);
inline const QColor clNavy(0, 0, 128);
inline const QColor clRed(255, 0, 0);
inline const QColor clBlue(0, 0, 255);
inline const QColor clGray(128, 128, 128);

// The paper, ink and links of the pages the view shows, ours and a
// server's: one fixed set, named together, whatever the desktop's colours
// (our help pages name the same in their markup).
inline const QColor kPagePaper = clWhite;
inline const QColor kPageInk(0, 0, 0);
inline const QColor kPageLink = clBlue;

// A colour as a design stores it: 14996418 is RGB(194, 211, 228).
constexpr QRgb storedColour(quint32 colorRef)
{
    return qRgb(int(colorRef & 0xff), int((colorRef >> 8) & 0xff), int((colorRef >> 16) & 0xff));
}

// Legibility, as the accessibility guidelines measure it: the relative
// luminance of a colour (0 black, 1 white), the contrast of two colours
// (1:1 to 21:1), and the least contrast body text needs.
inline double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline constexpr double kLegibleContrast = 4.5;

// The colour to write in on a background where one of the two comes from the
// desktop and the other is ours: the wanted colour while it stands out from
// the background by the legible contrast, else black or white, whichever
// stands out more (one of them always does, by at least 4.58:1).
inline QColor legibleOn(const QColor &wanted, const QColor &background)
{
    if (contrastRatio(wanted, background) >= kLegibleContrast)
        return wanted;
    const QColor black(0, 0, 0), white(255, 255, 255);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

} // namespace vsu
