// The faces the windows are designed in (Tahoma, Verdana, MS Sans Serif,
// Arial) and their stand-ins where a system lacks them. The stand-ins are
// registered for this program alone; the system's font setup is not touched.
#pragma once

#include <QFont>
#include <QString>

namespace vsu {

// Registers the free metric-compatible faces found on this system as
// substitutes for the designed ones. Call once, after the application exists.
void installFontSubstitutes();

// A designed font: family, character height in pixels (the window system's
// negative height), bold and underline.
QFont designFont(const QString &family, int pixelHeight, bool bold = false, bool underline = false);

// Whether a face's grid-fitting table (gasp) asks for smoothed glyphs at a
// pixel size; a face without one is smoothed.
bool gaspSmooths(const QByteArray &gasp, int pixelSize);

// How many device-pixel columns each glyph of a font must be widened by,
// drawn at the size it has (a font at the device's pixel size), so that its
// bold text keeps the designed weight: stems of two pixels at the designed
// 11, grown in proportion to the size and never rounded up. Only a bold face
// whose outlines are no heavier than its regular face's needs it (fonts-wine's
// Tahoma Bold looks bold at 11 pixels through its hinting alone); a face with
// real bold outlines, and any font not bold, gets 0.
int boldColumns(const QFont &font);

// A face's vertical extent at a size: its Windows ascent and descent
// (usWinAscent, usWinDescent of the OS/2 table) scaled to the pixel size,
// each rounded to the nearest pixel, as the designed windows measured it.
struct WindowsExtent {
    int ascent = 0;
    int descent = 0;
    int height() const { return ascent + descent; }
};
WindowsExtent windowsExtent(int winAscent, int winDescent, int unitsPerEm, int pixelSize);

// The line height of a font as the designed windows measured text: the
// Windows extent of the face the font resolves to. Labels, menu items, the
// gauge text and the 96-dpi rule all measure with it. A face without an OS/2
// table falls back to the font's own height.
int designLineHeight(const QFont &font);
// The ascent part of the same measure: where the text's baseline sits below
// the top of its line.
int designAscent(const QFont &font);

} // namespace vsu
