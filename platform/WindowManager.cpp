#include "platform/WindowManager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace vsu {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply *reply)
{
    return {reply, &std::free};
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t nativeId(const QWidget *window)
{
    const QWindow *native = window->windowHandle();
    return native ? static_cast<xcb_window_t>(native->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_window_t rootOf(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

QList<xcb_atom_t> stateAtoms(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t state)
{
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr));
    QList<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            atoms << values[i];
    }
    return atoms;
}

std::optional<QPoint> clientCorner(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_window_t root = rootOf(connection);
    if (window == XCB_WINDOW_NONE || root == XCB_WINDOW_NONE)
        return std::nullopt;
    const auto reply = owned(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

// The state is read by the window manager when the window is mapped, and it
// drops it when the window is hidden: it is set again before every showing.
// The Show event comes before Qt maps the window, and Qt keeps the states it
// finds on a window it maps.
class TaskbarState : public QObject {
public:
    explicit TaskbarState(QWidget *window) : QObject(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            mark(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static void mark(const QWidget *window)
    {
        xcb_connection_t *connection = x11Connection();
        const xcb_window_t id = nativeId(window);
        if (connection == nullptr || id == XCB_WINDOW_NONE)
            return;
        const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
        QList<xcb_atom_t> atoms = stateAtoms(connection, id, state);
        for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
            const xcb_atom_t wanted = atom(connection, name);
            if (wanted != XCB_ATOM_NONE && !atoms.contains(wanted))
                atoms << wanted;
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.constData());
        xcb_flush(connection);
    }
};

// Notes the client corner in device pixels with each move while the window
// is shown, and asks the window manager for it again after the next showing
// if Qt put the window a device pixel beside it (its window-pixel place
// being the same).
class ExactPlace : public QObject {
public:
    explicit ExactPlace(QWidget *window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Move && m_window->isVisible()) {
            note();
        } else if (event->type() == QEvent::Show && m_kept) {
            // After Qt has mapped the window at its window-pixel place.
            QTimer::singleShot(0, this, [this] { giveBack(); });
        }
        return false;
    }

private:
    void note()
    {
        xcb_connection_t *connection = x11Connection();
        if (connection == nullptr)
            return;
        if (const std::optional<QPoint> corner = clientCorner(connection, nativeId(m_window))) {
            m_kept = true;
            m_device = *corner;
            m_windowPixels = m_window->pos();
        }
    }

    void giveBack()
    {
        xcb_connection_t *connection = x11Connection();
        const xcb_window_t id = nativeId(m_window);
        if (connection == nullptr || !m_window->isVisible() || m_window->pos() != m_windowPixels)
            return;
        const std::optional<QPoint> corner = clientCorner(connection, id);
        if (!corner || *corner == m_device)
            return;
        // _NET_MOVERESIZE_WINDOW from the application, x and y given, with
        // static gravity: the client area's own corner, whatever the frame.
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = atom(connection, "_NET_MOVERESIZE_WINDOW");
        message.data.data32[0] = XCB_GRAVITY_STATIC | (1u << 8) | (1u << 9) | (1u << 12);
        message.data.data32[1] = static_cast<uint32_t>(m_device.x());
        message.data.data32[2] = static_cast<uint32_t>(m_device.y());
        xcb_send_event(connection, 0, rootOf(connection),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(connection);
    }

    QWidget *m_window;
    bool m_kept = false;
    QPoint m_device;
    QPoint m_windowPixels;
};

} // namespace

void keepOffTaskbar(QWidget *window)
{
    if (x11Connection() != nullptr)
        window->installEventFilter(new TaskbarState(window));
}

void keepExactPlace(QWidget *window)
{
    if (x11Connection() != nullptr)
        window->installEventFilter(new ExactPlace(window));
}

} // namespace vsu
