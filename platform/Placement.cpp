#include "platform/Placement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace vsu {

namespace {

// Tells the native window where its frame goes when the window is first
// shown: the native window exists by then and is not yet mapped. Asking for
// it earlier (winId()) would mark the window native by request, and every
// child widget would then get a native window of its own.
class FramePlacer : public QObject {
public:
    FramePlacer(QWidget *window, QPoint corner) : QObject(window), m_corner(corner) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            if (QWindow *native = static_cast<QWidget *>(watched)->windowHandle())
                native->setFramePosition(m_corner);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QPoint m_corner;
};

} // namespace

void placeFrameAt(QWidget *window, QPoint frameCorner)
{
    window->move(frameCorner);
    if (QWindow *native = window->windowHandle()) { // already made: place it now
        native->setFramePosition(frameCorner);
        return;
    }
    window->installEventFilter(new FramePlacer(window, frameCorner));
}

void undoMinimise(QWidget *window, QEvent *event)
{
    if (event->type() != QEvent::WindowStateChange || !(window->windowState() & Qt::WindowMinimized)
        || !window->isVisible())
        return;
    QMetaObject::invokeMethod(window, [window] { window->setWindowState(window->windowState() & ~Qt::WindowMinimized); },
                              Qt::QueuedConnection);
}

} // namespace vsu
