// What the designed controls tell assistive technology (a screen reader):
// the gauge is a progress bar with its percentage, a label is static text
// (or a link, when it opens an address) whose text can be read whenever it
// is asked for.
#pragma once

namespace vsu {

// Registers the controls' accessible interfaces with Qt; called by each
// window that holds the controls, before it makes them (more calls change
// nothing).
void installControlsAccessibility();

} // namespace vsu
