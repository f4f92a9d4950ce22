// What the whole program shares about itself: its title, which captions the
// message boxes the program shows (the error box, the exit question).
#pragma once

#include <QString>

namespace vsu {

inline QString applicationTitle() { return QStringLiteral("Vistaurbe 1.0"); }

} // namespace vsu
