#pragma once

#include <QByteArray>

#include <chrono>

// Whether a D-Bus bus answers, found out within a bound: the D-Bus library
// itself waits for good on a bus that takes the connection and then says
// nothing, or garbage, or nothing more after Hello.
namespace sessionbus {

// What trying a D-Bus address found.
enum class Probe {
    Answers,     // the exchange the toolkit makes at start went through
    Silent,      // no end to it within the bound: the library would wait
    Unreachable, // the library gives up at once (nothing listens, the
                 // address is not one it can use, the bus refuses us)
};

// Names the toolkit asks the bus about, synchronously, as it starts: the
// accessibility bus launcher and the global menu bar's registrar.
inline constexpr const char* kServicesAskedAtStart[] = {"org.a11y.Bus",
                                                        "com.canonical.AppMenu.Registrar"};

// Makes, with the D-Bus library and in the calling process, the exchange the
// toolkit makes at start on `address`: connects (any transport the library
// knows), authenticates, says Hello and asks whether each of
// kServicesAskedAtStart has an owner. True when every step got its answer.
// May block for good: for a child process (ChildCheck).
bool rehearse(const QByteArray& address);

// rehearse() in a child process, given `bound` at most. Call while the
// program has no thread besides the main one.
Probe probe(const QByteArray& address, std::chrono::milliseconds bound);

} // namespace sessionbus
