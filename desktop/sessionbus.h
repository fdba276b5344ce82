#pragma once

#include <QByteArray>
#include <QDBusConnection>

#include <chrono>
#include <functional>

class QObject;

// The desktop session's message bus, for the few desktop services the
// program asks for (holding off the screensaver) and offers (the media
// controls, app/mpris.h).
//
// The toolkit's D-Bus library waits for good on a bus that takes a
// connection and then keeps it waiting (silence, garbage, nothing after
// Hello), and its own first calls wait 25 s each. So before the toolkit
// touches a bus, the program tries it within a bound. A session bus that is
// only slow to get through it is kept from the toolkit's own start (its
// accessibility look-up and global menu check are made once, synchronously,
// as the first window appears) and given to the program's own services once
// it has answered, however late; only a bus that leaves the try unanswered
// for kGiveUpBound is gone for the run, with one line on stderr. The
// accessibility bus has no such second chance: the toolkit's accessibility
// bridge connects to it synchronously as the first widget is made, and keeps
// that connection (or the lack of one) for the run.
//
// Everything here is for the main (GUI) thread.
namespace sessionbus {

// Call before the application object exists. Without a session bus address
// in the environment, the toolkit's D-Bus library starts a bus daemon of its
// own through dbus-launch ("autolaunch"), which outlives the program. This
// points the library at the standard per-user bus socket when there is one
// ($XDG_RUNTIME_DIR/bus), and at no bus at all otherwise: the program then
// does without the bus and starts no process.
void preventAutolaunch();

// How long a bus has to get through the toolkit's start-up exchange, at
// each of the two tries below, for the toolkit to have it from its start. A
// bus that works takes a few milliseconds.
constexpr std::chrono::milliseconds kAnswerBound{1000};
// How long a session bus may take to get through the exchange at all (from
// the start), and the program's own connection then: the D-Bus library's
// own limit for any answer. One that has not by then has stopped answering.
constexpr std::chrono::seconds kGiveUpBound{25};

// Call after preventAutolaunch(), while the program has no thread besides
// the main one: starts trying, each in a child process, the session bus and
// the accessibility bus (when AT_SPI_BUS_ADDRESS names one; the toolkit's
// accessibility bridge connects to it straight away). The program goes on
// meanwhile (it chooses its display and starts the toolkit).
void beginChecks();

// Call after beginChecks(), before anything connects to a bus (the toolkit
// connects only from connectNow() on; the tries answer while it starts).
// Waits for the tries (kAnswerBound from their start at most); a bus that
// did not get through in time is taken away from the toolkit: the
// accessibility bus for the run, with one line on stderr; the session bus
// until it answers (see connectNow()).
void stepAsideIfSilent();

// Call once the application object exists, after stepAsideIfSilent(), before
// anything else uses the bus. Makes the toolkit's own session bus connection
// and one call on it, on another thread, within kAnswerBound: a bus that
// answered the try may still keep this connection waiting (one that answers
// only its first client). Then the connection is cut, so that every later
// call on it fails at once rather than waiting, and the program goes without
// the bus, with one line on stderr. Once made, calls on it only queue.
//
// The connection's sockets are known from the others by being new: call it
// while no other thread of the program opens sockets. So it is at the
// program's start: the toolkit opens none meanwhile but this connection's,
// and the program's own threads are at most a display check still running
// (displaychoice), which could only lose a connection whose answer nobody
// waits for any more.
//
// A session bus still trying when the toolkit started is waited for from
// the event loop instead: once it has got through, the program makes a
// connection of its own to it on another thread, and offers it through
// connection() and whenConnected(); if it has not within kGiveUpBound, or
// its connection fails, it is gone for the run, with one line on stderr.
void connectNow();

// True when a session bus address is known (set by the session, or by
// preventAutolaunch() from the per-user socket) and not given up, whether or
// not it has answered yet.
bool available();

// The program's connection to the session bus, for its own services (the
// screensaver's inhibition, the media controls): the toolkit's, made by
// connectNow(), or the one made once a slow bus answered. Not connected
// before that, nor when there is no bus. Asking never waits.
QDBusConnection connection();

// Calls `then` once connection() is connected: at once if it is already,
// else from the event loop when a slow bus has answered (unless `context`
// is gone by then); never when there is no bus or it is given up.
void whenConnected(QObject* context, std::function<void()> then);

// Call at exit: a session bus still unanswered is given up now, with its
// line on stderr, as it would have been at kGiveUpBound.
void giveUpPending();

} // namespace sessionbus
