/*
 * Borrows the X connection Qt already holds to give a window a black background, and does nothing
 * where there is none.
 */
#include "platform/x11.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

namespace x11 {

xcb_connection_t* connection()
{
    // Null before the application object exists, and on platforms other than X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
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
    // xcb buffers requests; unflushed, this one could wait.
    xcb_flush(connection);
}

} // namespace x11
