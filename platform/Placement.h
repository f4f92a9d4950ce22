// Where the designed windows stand: their outer frame's top-left corner at a
// screen point, whatever frame the window manager gives them.
#pragma once

#include <QPoint>

class QWidget;

namespace vsu {

// Puts a top-level window's outer frame corner at a screen point. The window
// manager is told the position includes the frame (north-west gravity), so
// the frame, not the client area, lands there.
void placeFrameAt(QWidget *window, QPoint frameCorner);

} // namespace vsu
