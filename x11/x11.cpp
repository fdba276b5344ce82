#include "x11/x11.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace x11 {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

// The 32-bit items of a property (none when it is missing).
std::vector<quint32> cardinals(xcb_connection_t* connection, xcb_window_t window,
                               xcb_atom_t property, xcb_atom_t type, quint32 most)
{
    std::vector<quint32> items;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, most), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return items;
}

} // namespace

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool displayWorks()
{
    int screen = 0;
    xcb_connection_t* probe = xcb_connect(nullptr, &screen);
    bool works = xcb_connection_has_error(probe) == 0;
    // A screen the server does not have (":0.1" on a server with one): the
    // toolkit would connect, find no such screen and abort.
    works = works && screen >= 0 && screen < xcb_setup_roots_length(xcb_get_setup(probe));
    if (works) {
        // The set-up reply came; a round trip shows the server goes on.
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(probe, xcb_get_input_focus(probe), nullptr);
        works = focus != nullptr;
        free(focus);
    }
    xcb_disconnect(probe);
    return works;
}

void sync()
{
    if (xcb_connection_t* connection = x11::connection())
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void fillNewAreasBlack(QWindow* window)
{
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    // A kept window's contents reach the screen when the server next waits
    // for requests: a round trip lets it show what the last change (the
    // window grown, or a window over it gone) uncovered before they go.
    sync();
    // The contents no longer kept (see leaveNewAreasAlone()) while the
    // server still draws nothing where the window shows: what it showed of
    // them stays on the screen, rather than black until the next picture.
    // Then black again, from the next exposure on.
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    const quint32 notKept[] = {XCB_BACKING_STORE_NOT_USEFUL};
    xcb_change_window_attributes(connection, id, XCB_CW_BACKING_STORE, notKept);
    const quint32 black[] = {screen->black_pixel};
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, black);
    xcb_flush(connection);
}

bool leaveNewAreasAlone(QWindow* window)
{
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen || screen->backing_stores == XCB_BACKING_STORE_NOT_USEFUL)
        return false;
    const quint32 values[] = {XCB_BACK_PIXMAP_NONE, XCB_BACKING_STORE_ALWAYS};
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window->winId()),
                                 XCB_CW_BACK_PIXMAP | XCB_CW_BACKING_STORE, values);
    xcb_flush(connection);
    return true;
}

void leaveExposedAreasAlone(QWindow* window)
{
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        return;
    const quint32 values[] = {XCB_BACK_PIXMAP_NONE};
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window->winId()),
                                 XCB_CW_BACK_PIXMAP, values);
    xcb_flush(connection);
}

std::optional<QMargins> frameExtentsBeforeShowing(quintptr window)
{
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    if (!screen || !request || !extents || !supported)
        return std::nullopt;
    // Only a window manager that says it answers is asked (and waited for).
    const std::vector<quint32> offered =
        cardinals(connection, screen->root, supported, XCB_ATOM_ATOM, 4096);
    if (std::find(offered.begin(), offered.end(), request) == offered.end())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // The answer is a property on the window; a window manager that offers
    // it sets it within a round trip or two.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kFrameExtentsWaitMs);
    do {
        const std::vector<quint32> frame = cardinals(connection, id, extents, XCB_ATOM_CARDINAL, 4);
        if (frame.size() == 4) // left, right, top, bottom
            return QMargins(int(frame[0]), int(frame[2]), int(frame[1]), int(frame[3]));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

} // namespace x11
