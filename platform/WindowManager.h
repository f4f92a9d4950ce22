// What the window manager is told beyond what Qt tells it, on X11: which
// windows belong to another and have no taskbar button of their own, and a
// window's place to the device pixel. Elsewhere these functions do nothing.
#pragma once

class QWidget;

namespace vsu {

// Marks a top-level window, each time it is shown, as one the taskbar and
// the pager leave out (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER, which Qt
// never sets).
void keepOffTaskbar(QWidget *window);

// Shows a top-level window again exactly where it was left. Qt keeps a
// window's place in window pixels between showings (and makes a new native
// window for each), so where a window pixel is two device pixels a window
// the user left at an odd device pixel would come back one device pixel
// off. The place is kept in device pixels as well, and given back after
// the window is shown, unless the window was moved in the meantime.
void keepExactPlace(QWidget *window);

} // namespace vsu
