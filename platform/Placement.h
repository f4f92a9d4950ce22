// Where the designed windows stand: their outer frame's top-left corner at a
// screen point, whatever frame the window manager gives them.
#pragma once

#include <QPoint>

class QEvent;
class QWidget;

namespace vsu {

// Puts a top-level window's outer frame corner at a screen point. The window
// manager is told the position includes the frame (north-west gravity), so
// the frame, not the client area, lands there.
void placeFrameAt(QWidget *window, QPoint frameCorner);

// For a window that offers no minimise box: a window manager that offers one
// all the same (openbox draws it on every dialog) would hide it, and a modal
// window out of sight leaves the main window deaf with no taskbar to bring
// either back; the window comes straight back instead. Call from the
// window's changeEvent.
void undoMinimise(QWidget *window, QEvent *event);

} // namespace vsu
