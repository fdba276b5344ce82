#include "desktop/x11.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>

namespace x11 {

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

void fillNewAreasBlack(QWindow* window)
{
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    const quint32 black = screen->black_pixel;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window->winId()),
                                 XCB_CW_BACK_PIXEL, &black);
    xcb_flush(connection);
}

} // namespace x11
