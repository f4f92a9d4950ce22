// Where the designed windows stand: their outer frame's top-left corner at a
// screen point, whatever frame the window manager gives them, and moved the
// least that keeps the whole frame on its screen where that point would put
// part of it off.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QEvent;
class QWidget;

namespace vsu {

// Where an outer frame of the given size goes when its designed corner is
// designed: there, wherever the whole frame fits within the screen's
// available area; else moved the least that brings it within. A frame
// larger than the area has its top-left corner, and so its caption, at the
// area's.
QPoint fitFrameCorner(QPoint designed, QSize frame, QRect available);

// Puts a top-level window's outer frame corner at a screen point, or as near
// it as keeps the frame on that point's screen (fitFrameCorner). The window
// manager is told the position includes the frame (north-west gravity), so
// the frame, not the client area, lands there. The frame's size is known
// once the window is on screen: where it then runs off the screen, the
// window is moved once more.
void placeFrameAt(QWidget *window, QPoint frameCorner);

// For a window placed by the toolkit (a message box centred on its owner):
// once it is on screen, where its frame runs off its screen it is moved the
// least that brings it back.
void keepFrameOnScreen(QWidget *window);

// For a window that offers no minimise box: a window manager that offers one
// all the same (openbox draws it on every dialog) would hide it, and a modal
// window out of sight leaves the main window deaf with no taskbar to bring
// either back; the window comes straight back instead. Call from the
// window's changeEvent.
void undoMinimise(QWidget *window, QEvent *event);

} // namespace vsu
