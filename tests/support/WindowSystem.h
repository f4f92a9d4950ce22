// The windows as the X11 window system sees them, for the tests that run on
// a real display with a window manager: a window's states, its place in
// device pixels, and a move such as a user's drag makes.
#pragma once

#include <QByteArrayList>
#include <QPoint>

class QWidget;

namespace vsu::test {

// Whether the tests run on X11 (else these give nothing and do nothing).
bool onX11();
// The _NET_WM_STATE atoms a shown window carries, by name.
QByteArrayList windowStates(const QWidget *window);
// The top-left corner of a shown window's client area, in device pixels.
QPoint deviceClientCorner(const QWidget *window);
// Asks the window manager, as a pager or the user's drag would, to put a
// shown window's client corner at a point in device pixels.
void moveAsTheUserWould(const QWidget *window, QPoint deviceCorner);

} // namespace vsu::test
