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

} // namespace vsu
