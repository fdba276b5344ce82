/*
 * Sets a window's X background to black, so the server itself paints newly exposed areas before
 * the program draws there.
 */
#include "platform/x11background.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

namespace x11 {

void fillNewAreasBlack(QWindow* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    // Pixel values belong to a screen; this takes black from the first one listed.
    const quint32 black = screen->black_pixel;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window->winId()),
                                 XCB_CW_BACK_PIXEL, &black);
    xcb_flush(connection);
}

} // namespace x11
