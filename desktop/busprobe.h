#pragma once

#include <QByteArray>

// Whether a D-Bus bus answers: the D-Bus library itself waits for good on a
// bus that takes the connection and then says nothing, or garbage, or
// nothing more after Hello, so the question is asked in a child process
// (ChildCheck) that is given a bound. Its answer: Works when the exchange
// went through, Fails when the library gave up at once (nothing listens,
// an address it cannot use, a bus that refuses us), Silent when it would
// wait.
namespace sessionbus {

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

} // namespace sessionbus
