#pragma once

// The desktop session's message bus, for the few desktop services the
// program asks for (holding off the screensaver).
namespace sessionbus {

// Call before the application object exists. Without a session bus address
// in the environment, the toolkit's D-Bus library starts a bus daemon of its
// own through dbus-launch ("autolaunch"), which outlives the program. This
// points the library at the standard per-user bus socket when there is one
// ($XDG_RUNTIME_DIR/bus), and at no bus at all otherwise: the program then
// does without the bus and starts no process.
void preventAutolaunch();

// True when a session bus address is known (set by the session, or by
// preventAutolaunch() from the per-user socket).
bool available();

} // namespace sessionbus
