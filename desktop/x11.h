#pragma once

class QWindow;
struct xcb_connection_t;

// The few X11 requests the toolkit has no call for.
namespace x11 {

// The toolkit's own connection to the X server, or null off X11.
xcb_connection_t* connection();

// Whether the X server $DISPLAY names takes a connection from this program,
// has the screen it names, and answers a request on it: the toolkit aborts the process when it
// cannot connect, and waits for good on a server that does not answer. May
// block for good (a frozen server): for a thread the caller may leave waiting.
bool displayWorks();

// Makes the X server fill any newly exposed part of `window` (it grows, or
// something above it goes away) with black at once, before the program
// draws there. The toolkit leaves X's background unset, so such parts show
// whatever was on the screen, under a window manager often its frame's
// white. Creates the native window if needed; does nothing off X11.
void fillNewAreasBlack(QWindow* window);

} // namespace x11
