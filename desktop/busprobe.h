#pragma once

#include <QByteArray>

#include <chrono>

// Whether a D-Bus bus answers, found out within a bound and without the
// D-Bus library (which waits for good on a bus that never answers).
namespace sessionbus {

// What trying a D-Bus address found.
enum class Probe {
    Answers,     // the bus replied, or refused at once: nothing waits on it
    Silent,      // a socket took the connection (or has no room left in its
                 // queue) and no reply came within the bound
    Unreachable, // no entry of the address can be connected to: the library
                 // fails at once too
    Unchecked,   // the library would first try a transport this does not
                 // check (tcp:, unixexec:, autolaunch:): left to the library
};

// Tries `address` as the D-Bus library does: its entries (';'-separated) in
// order, up to the first that connects; on a Unix socket (path= or
// abstract=), authenticates (EXTERNAL, as the library does) and says Hello,
// the call the library waits on before any use of the bus. Never takes
// longer than `bound`.
Probe probe(const QByteArray& address, std::chrono::milliseconds bound);

} // namespace sessionbus
