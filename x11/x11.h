#pragma once

#include <QMargins>
#include <QtGlobal>

#include <optional>

class QWindow;
struct xcb_connection_t;

// The few X11 requests the toolkit has no call for.
namespace x11 {

// The toolkit's own connection to the X server, or null off X11.
xcb_connection_t* connection();

// Sends what the toolkit's connection holds and waits for the X server's
// answer to a request after it: the server has done all of it, before
// anything another connection (the picture's converter) sends from now on.
// Does nothing off X11.
void sync();

// Whether the X server $DISPLAY names takes a connection from this program,
// has the screen it names, and answers a request on it: the toolkit aborts
// the process when it cannot connect, and waits for good on a server that
// does not answer. May block for good (a frozen server): for a thread the
// caller may leave waiting.
bool displayWorks();

// Makes the X server fill any newly exposed part of `window` (it grows, or
// something above it goes away) with black at once, before the program
// draws there. The toolkit leaves X's background unset, so such parts show
// whatever was on the screen, under a window manager often its frame's
// white. Creates the native window if needed; does nothing off X11.
void fillNewAreasBlack(QWindow* window);
// For a window about to grow with its new picture ready to put, before it
// grows: the X server draws nothing in its new parts, and keeps what is
// drawn in it where its parent does not show it yet (backing store), so
// that the parent's growth shows the picture at once, with no exposure to
// wait for. Undone by fillNewAreasBlack(), since keeping costs the server a
// copy of each picture. False, and nothing done, off X11 or where the
// server keeps no window contents.
bool leaveNewAreasAlone(QWindow* window);
// For a window about to be shown (or shown elsewhere) with its picture ready
// to put: where it is exposed, the X server draws nothing, and the screen
// keeps what it showed until the picture is put. Undone by
// fillNewAreasBlack(). Does nothing off X11.
void leaveExposedAreasAlone(QWindow* window);

// The frame the window manager will put around the top-level X window
// `window`, not shown yet (left, top, right, bottom, pixels), asked for as
// the window managers' standard allows before a window is mapped; none off
// X11, when the window manager does not offer that, or gives no answer
// within kFrameExtentsWaitMs.
constexpr int kFrameExtentsWaitMs = 250;
std::optional<QMargins> frameExtentsBeforeShowing(quintptr window);

} // namespace x11
