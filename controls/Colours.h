// The colours the windows are designed in, named once: the window system's
// named colours, and colours the designs store as numbers (0x00BBGGRR, the
// window system's COLORREF).
#pragma once

#include <QColor>

namespace vsu {

inline const QColor clSilver(192, 192, 192);
inline const QColor clWhite(255, 255, 255);
inline const QColor clNavy(0, 0, 128);
inline const QColor clRed(255, 0, 0);
inline const QColor clBlue(0, 0, 255);
inline const QColor clGray(128, 128, 128);

// A colour as a design stores it: 14996418 is RGB(194, 211, 228).
constexpr QRgb storedColour(quint32 colorRef)
{
    return qRgb(int(colorRef & 0xff), int((colorRef >> 8) & 0xff), int((colorRef >> 16) & 0xff));
}

} // namespace vsu
