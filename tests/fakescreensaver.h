#pragma once

// The desktop's screensaver service (org.freedesktop.ScreenSaver) as the
// program finds it on the session bus, played by the test: it records what
// it is asked for, and answers at once or only when the test says so.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QVariant>

#include <utility>

namespace testenv {

// Register it on a connection of the test's own, at
// /org/freedesktop/ScreenSaver with its slots exported, and take the name
// org.freedesktop.ScreenSaver there.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    enum class Answers {
        AtOnce,   // each Inhibit with a new cookie: 1, 2, 3...
        WhenTold, // held until answer(), as by a service that answers later
                  // than a caller's time-out
    };
    explicit FakeScreenSaver(Answers answers = Answers::AtOnce) : m_answers(answers) {}

    int inhibitions = 0;  // Inhibit calls received
    QList<uint> released; // UnInhibit's cookies, in order

    // Inhibit calls not answered yet (WhenTold).
    int unanswered() const { return int(m_held.size()); }

    // Answers every held Inhibit with `cookie`, on the connection that
    // brought it.
    void answer(uint cookie)
    {
        for (const Held& call : std::as_const(m_held))
            call.bus.send(call.message.createReply(QVariant::fromValue(cookie)));
        m_held.clear();
    }

public Q_SLOTS:
    uint Inhibit(const QString&, const QString&)
    {
        ++inhibitions;
        if (m_answers == Answers::AtOnce)
            return uint(inhibitions);
        setDelayedReply(true);
        m_held.append({connection(), message()});
        return 0;
    }
    void UnInhibit(uint cookie) { released << cookie; }

private:
    struct Held {
        QDBusConnection bus;
        QDBusMessage message;
    };
    const Answers m_answers;
    QList<Held> m_held;
};

} // namespace testenv
