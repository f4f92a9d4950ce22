// What a window's first frame does not need waits for that frame: work
// handed here runs at the first turn of the event loop after the window was
// first on the screen (Qt draws a window as its exposure is handled), so
// that it neither delays the window's mapping nor competes with its drawing.
#pragma once

#include <QWidget>

#include <functional>

namespace vsu {

// Runs work once, after the first frame of widget's window; at once (at the
// next turn) when that window has been on the screen already. Nothing runs
// if widget is gone by then.
void afterFirstFrame(QWidget *widget, std::function<void()> work);

} // namespace vsu
