#pragma once

#include <QByteArray>

#include <chrono>

// The desktop session's message bus, for the few desktop services the
// program asks for (holding off the screensaver) and offers (the media
// controls, app/mpris.h).
//
// The toolkit's D-Bus library waits for good on a bus that takes a
// connection and then keeps it waiting (silence, garbage, nothing after
// Hello), and its own first calls wait 25 s each. So before the toolkit
// touches a bus, the program tries it within a bound, and a bus that fails
// that is taken away from the toolkit for the run, as if there were none,
// with one line on stderr.
namespace sessionbus {

// Call before the application object exists. Without a session bus address
// in the environment, the toolkit's D-Bus library starts a bus daemon of its
// own through dbus-launch ("autolaunch"), which outlives the program. This
// points the library at the standard per-user bus socket when there is one
// ($XDG_RUNTIME_DIR/bus), and at no bus at all otherwise: the program then
// does without the bus and starts no process.
void preventAutolaunch();

// How long a bus has to get through the toolkit's start-up exchange, at
// each of the two tries below. A bus that works takes a few milliseconds.
constexpr std::chrono::milliseconds kAnswerBound{1000};

// Call after preventAutolaunch(), while the program has no thread besides
// the main one: starts trying, each in a child process, the session bus and
// the accessibility bus (when AT_SPI_BUS_ADDRESS names one; the toolkit's
// accessibility bridge connects to it straight away). The program goes on
// meanwhile (it chooses its display and starts the toolkit).
void beginChecks();

// Call after beginChecks(), before anything connects to a bus (the toolkit
// connects only from connectNow() on; the tries answer while it starts).
// Waits for the tries (kAnswerBound from their start at most); a bus that
// did not get through in time is taken away from the toolkit, with one line
// on stderr.
void stepAsideIfSilent();

// Call once the application object exists, after stepAsideIfSilent(), before
// anything else uses the bus. Makes the toolkit's own session bus connection
// and one call on it, on another thread, within kAnswerBound: a bus that
// answered the try may still keep this connection waiting (one that answers
// only its first client). Then the connection is cut, so that every later
// call on it fails at once rather than waiting, and the program goes without
// the bus, with one line on stderr. Once made, calls on it only queue.
void connectNow();

// True when a session bus address is known (set by the session, or by
// preventAutolaunch() from the per-user socket) and not given up.
bool available();

} // namespace sessionbus
