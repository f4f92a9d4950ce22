// The windows as the X11 window system sees them, for the tests that run on
// a real display with a window manager: a window's states, its place in
// device pixels, and what a user's drag, minimise box, taskbar or pager asks.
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
// Asks the window manager, as the minimise box or a taskbar's click would, to
// minimise a shown window, or to bring it back and activate it.
void minimiseAsTheUserWould(const QWidget *window);
void restoreAsTheUserWould(const QWidget *window);
// Switches the desktop to another workspace, as a pager would (0 is the first).
void showWorkspace(int index);

} // namespace vsu::test
