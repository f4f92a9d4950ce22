#include "platform/Placement.h"

#include <QWidget>
#include <QWindow>

namespace vsu {

void placeFrameAt(QWidget *window, QPoint frameCorner)
{
    window->move(frameCorner);
    window->winId(); // the native window, which carries the position's meaning
    if (QWindow *native = window->windowHandle())
        native->setFramePosition(frameCorner);
}

} // namespace vsu
