// A push button whose caption is drawn as the labels draw their text: with
// the face at the device's own pixel size, at its advances there, and at the
// designed weight. The button's frame and focus are its style's as before.
#pragma once

class QPushButton;

namespace vsu {

void drawCaptionAsDesigned(QPushButton *button);

} // namespace vsu
