#include "platform/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace vsu {

namespace {

int fitAxis(int designed, int length, int areaStart, int areaLength)
{
    // The far edge first, then the near one: a frame longer than the area
    // keeps its near edge in sight.
    return std::max(std::min(designed, areaStart + areaLength - length), areaStart);
}

// The available area of the screen a point is on: the window's own screen
// where the point is on none.
QRect availableAt(QPoint point, const QWidget *window)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

// Places the window's frame when it is first shown (the native window exists
// by then and is not yet mapped: asking for it earlier, with winId(), would
// mark the window native by request, and every child widget would then get
// a native window of its own); then, when the native window is first
// exposed and the window manager's frame is known, fits it once more. Later
// moves are the user's.
class FramePlacer : public QObject {
public:
    FramePlacer(QWidget *window, std::optional<QPoint> corner) : QObject(window), m_window(window), m_corner(corner) {}

    // Where the frame goes as far as its size is known now.
    QPoint fitted(QPoint corner) const
    {
        const QRect available = availableAt(corner, m_window);
        return available.isEmpty() ? corner : fitFrameCorner(corner, m_window->frameGeometry().size(), available);
    }

    // The native window exists: the frame is placed, and checked again once
    // the window is on screen.
    void place(QWindow *native)
    {
        if (m_corner)
            native->setFramePosition(fitted(*m_corner));
        if (native->isExposed())
            deleteLater(); // on screen already: its frame was known
        else
            native->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            m_window->removeEventFilter(this);
            if (QWindow *native = m_window->windowHandle())
                place(native);
            else
                deleteLater();
        } else if (watched != m_window && event->type() == QEvent::Expose
                   && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            const QRect frame = m_window->frameGeometry();
            const QPoint corner = fitted(m_corner.value_or(frame.topLeft()));
            if (corner != frame.topLeft() && !availableAt(corner, m_window).contains(frame))
                static_cast<QWindow *>(watched)->setFramePosition(corner);
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_window;
    std::optional<QPoint> m_corner;
};

} // namespace

QPoint fitFrameCorner(QPoint designed, QSize frame, QRect available)
{
    return {fitAxis(designed.x(), frame.width(), available.x(), available.width()),
            fitAxis(designed.y(), frame.height(), available.y(), available.height())};
}

void placeFrameAt(QWidget *window, QPoint frameCorner)
{
    auto *placer = new FramePlacer(window, frameCorner);
    window->move(placer->fitted(frameCorner));
    if (QWindow *native = window->windowHandle()) // already made: place it now
        placer->place(native);
    else
        window->installEventFilter(placer);
}

void keepFrameOnScreen(QWidget *window)
{
    auto *placer = new FramePlacer(window, std::nullopt);
    if (QWindow *native = window->windowHandle())
        placer->place(native);
    else
        window->installEventFilter(placer);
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
