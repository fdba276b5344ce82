#include "desktop/x11.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

namespace x11 {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool displayAnswers()
{
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(probe) == 0;
    xcb_disconnect(probe);
    return answers;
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
