#pragma once

#include <QByteArray>

#include <chrono>

// The desktop session's message bus, for the few desktop services the
// program asks for (holding off the screensaver) and offers (the media
// controls, desktop/mpris.h).
namespace sessionbus {

// Call before the application object exists. Without a session bus address
// in the environment, the toolkit's D-Bus library starts a bus daemon of its
// own through dbus-launch ("autolaunch"), which outlives the program. This
// points the library at the standard per-user bus socket when there is one
// ($XDG_RUNTIME_DIR/bus), and at no bus at all otherwise: the program then
// does without the bus and starts no process.
void preventAutolaunch();

// How long a bus has to answer at start before the program does without it.
constexpr std::chrono::milliseconds kAnswerBound{250};

// Call after preventAutolaunch(), before the application object exists.
// A bus that accepts connections and never answers (a stopped daemon, a
// stale address whose socket someone else now holds) would make the
// toolkit's D-Bus library wait for good, at start already (the
// accessibility bridge connects then). Each bus the toolkit would connect
// to (the session bus, and the accessibility bus when AT_SPI_BUS_ADDRESS
// names one) gets kAnswerBound to answer; one that does not is taken away
// from the toolkit, as if there were none, with one line on stderr.
void stepAsideIfSilent();

// Call once the application object exists, after stepAsideIfSilent().
// Connects the toolkit's session bus connection now, while the bus is known
// to answer: making it later, on the GUI thread, would wait for good if the
// bus had gone silent meanwhile. Once made, calls on it only queue.
void connectNow();

// True when a session bus address is known (set by the session, or by
// preventAutolaunch() from the per-user socket) and not given up.
bool available();

} // namespace sessionbus
