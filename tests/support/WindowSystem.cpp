/*
 * Talks to the X server over Qt's own xcb connection, past Qt's idea of the windows. The queries
 * send a request and block for its reply; the user's actions go as client messages to the root
 * window. Nothing here waits for the window manager to act, so a caller has to poll for the
 * result.
 */
#include "support/WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace vsu::test {

namespace {

xcb_connection_t *connection()
{
    // Null before the application exists and on other platform plugins, such as offscreen.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The caller must free an xcb reply; this does so on every return path.
template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply *reply)
{
    return {reply, &std::free};
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 lets the server create an unknown name, so NONE means the request failed.
    const auto reply = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t idOf(const QWidget *window)
{
    // The handle is null until the widget has a native window.
    return window->windowHandle() ? xcb_window_t(window->windowHandle()->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_window_t root(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

} // namespace

bool onX11()
{
    return connection() != nullptr;
}

QByteArrayList windowStates(const QWidget *window)
{
    xcb_connection_t *c = connection();
    if (c == nullptr)
        return {};
    const auto reply = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, idOf(window), atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr));
    QByteArrayList names;
    // An unset property still gets a reply, with format 0.
    if (!reply || reply->format != 32)
        return names;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 8 bytes are two atoms.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t)); ++i) {
        const auto name = owned(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr));
        if (name)
            names << QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    }
    return names;
}

QPoint deviceClientCorner(const QWidget *window)
{
    xcb_connection_t *c = connection();
    if (c == nullptr)
        return {};
    const auto reply = owned(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, idOf(window), root(c), 0, 0), nullptr));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

namespace {

// A request to the window manager, as a pager, a taskbar or the user's own
// tool sends it: a client message to the root window.
void askTheWindowManager(xcb_connection_t *c, xcb_window_t about, const char *type, std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = about;
    message.type = atom(c, type);
    // Room for five values; those not given stay zero.
    int i = 0;
    for (const uint32_t value : data)
        message.data.data32[i++] = value;
    // The mask picks out the window manager, which listens for these events on the root window.
    xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    // Without the flush the message could stay in xcb's output buffer.
    xcb_flush(c);
}

} // namespace

// The first word is 10 + 256 + 512 + 8192 = 8970: static gravity, x given, y given, source 2.
// Width and height are not flagged, so the size stays. Static gravity makes the point the client
// corner, not the frame's.
void moveAsTheUserWould(const QWidget *window, QPoint deviceCorner)
{
    xcb_connection_t *c = connection();
    if (c == nullptr)
        return;
    // Static gravity, x and y given, from a pager (the user's own tool).
    askTheWindowManager(c, idOf(window), "_NET_MOVERESIZE_WINDOW",
                        {XCB_GRAVITY_STATIC | (1u << 8) | (1u << 9) | (2u << 12), uint32_t(deviceCorner.x()),
                         uint32_t(deviceCorner.y())});
}

void minimiseAsTheUserWould(const QWidget *window)
{
    if (xcb_connection_t *c = connection())
        askTheWindowManager(c, idOf(window), "WM_CHANGE_STATE", {3 /* IconicState */});
}

void restoreAsTheUserWould(const QWidget *window)
{
    // As a taskbar's click: from a pager, at the current time.
    if (xcb_connection_t *c = connection())
        askTheWindowManager(c, idOf(window), "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
}

// The message names the root window, as the current desktop belongs to no single window.
void showWorkspace(int index)
{
    if (xcb_connection_t *c = connection())
        askTheWindowManager(c, root(c), "_NET_CURRENT_DESKTOP", {uint32_t(index), XCB_CURRENT_TIME});
}

} // namespace vsu::test
