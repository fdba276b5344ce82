#include "desktop/sessionbus.h"

#include "desktop/busprobe.h"
#include "posix/boundedcheck.h"
#include "posix/fdio.h"
#include "program/say.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace sessionbus {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kAccessibilityVariable = "AT_SPI_BUS_ADDRESS";
// An address of a transport libdbus does not know: connecting fails at once,
// where an unset address would make it autolaunch a daemon.
constexpr const char* kNoBus = "disabled:";

// The tries begun by beginChecks(), and when they end at the latest.
std::optional<bounded::ChildCheck> g_sessionCheck;
std::optional<bounded::ChildCheck> g_accessibilityCheck;
bounded::Clock::time_point g_checkDeadline;
bounded::Clock::time_point g_checksBegun;

// A session bus still trying once the toolkit has started: its address, kept
// from the toolkit, and where it stands.
enum class Late { None, Trying, Connecting, Connected, GivenUp };
Late g_late = Late::None;
QByteArray g_lateAddress;
// The name of the program's own connection to a bus that answered late.
const QString kLateConnection = QStringLiteral("vexlorin-session");

// The program's connection to the bus once it has one; set on the GUI
// thread only, so that reading it never waits on the D-Bus library (which
// holds its own lock while a slow bus is being connected).
std::optional<QDBusConnection> g_connection;

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> then;
};
QList<Waiting> g_waiting;

void sayGoingWithout(const char* bus)
{
    say::line(
        QStringLiteral("the %1 bus does not answer; going on without it.").arg(QLatin1String(bus)));
}

// Ends every socket opened since `before`: the library then sees the
// connection lost, and what waits on it fails at once, as does every later
// call. Sockets are told apart only by being new, so the caller must know
// that every socket opened since `before` is the connection's: that no
// other thread of the program has opened one meanwhile.
void cutSocketsSince(const QList<fdio::OpenSocket>& before)
{
    for (const fdio::OpenSocket& socket : fdio::openSockets()) {
        if (!before.contains(socket))
            ::shutdown(socket.fd, SHUT_RDWR);
    }
}

void connected(const QDBusConnection& bus)
{
    g_connection = bus;
    const QList<Waiting> waiting = std::exchange(g_waiting, {});
    for (const Waiting& w : waiting) {
        if (w.context)
            w.then();
    }
}

void giveUpLate()
{
    if (g_late != Late::Trying && g_late != Late::Connecting)
        return;
    g_late = Late::GivenUp;
    g_sessionCheck.reset();
    g_waiting.clear();
    sayGoingWithout("session");
}

// The late bus got through the try: the program's own connection to it,
// made on another thread (the library blocks the caller until the bus has
// answered Hello, or for at most its 25 s), handed to the GUI thread.
void connectLate()
{
    g_late = Late::Connecting;
    const QString address = QString::fromLocal8Bit(g_lateAddress);
    std::thread([address] {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, kLateConnection);
        // Asked now: the program may have ended its event loop meanwhile.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [bus] {
                if (g_late != Late::Connecting)
                    return; // given up meanwhile
                if (!bus.isConnected()) {
                    giveUpLate();
                    return;
                }
                g_late = Late::Connected;
                connected(bus);
            },
            Qt::QueuedConnection);
    }).detach();
}

// Waits from the event loop for the try of a session bus that had not
// answered by the toolkit's start, for kGiveUpBound from its start at most.
void awaitLate()
{
    QObject* app = QCoreApplication::instance();
    auto* answered =
        new QSocketNotifier(g_sessionCheck->answerDescriptor(), QSocketNotifier::Read, app);
    const auto stopWatching = [answered] {
        answered->setEnabled(false);
        answered->deleteLater();
    };
    QObject::connect(answered, &QSocketNotifier::activated, app, [stopWatching] {
        if (g_late != Late::Trying)
            return;
        stopWatching();
        const bounded::Answer answer = g_sessionCheck->wait(bounded::Clock::now());
        g_sessionCheck.reset();
        bounded::ChildCheck::reapEnded();
        // Failed after keeping the start waiting (garbage, a refusal, a hang
        // up): as good as silent.
        if (answer == bounded::Answer::Works)
            connectLate();
        else
            giveUpLate();
    });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(g_checksBegun + kGiveUpBound -
                                                                   bounded::Clock::now());
    QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), app, [stopWatching] {
        if (g_late == Late::Trying)
            stopWatching();
        giveUpLate();
    });
}

// The toolkit's own session bus connection, made now, and one call on it:
// Works when the bus answered (an error it sent is an answer too), Fails
// when no connection could be made, Silent when the call got none (the
// library made up an error for it: its time limit passed, or the
// connection was cut).
bounded::Answer connectAndAsk()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return bounded::Answer::Fails;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << QString::fromLatin1(kServicesAskedAtStart[0]);
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(kAnswerBound.count()));
    const QString error = reply.errorName();
    const bool unanswered = reply.type() != QDBusMessage::ReplyMessage &&
                            (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                             error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
                             error == QLatin1String("org.freedesktop.DBus.Error.Disconnected"));
    return unanswered ? bounded::Answer::Silent : bounded::Answer::Works;
}

// connectAndAsk() on a thread, within kAnswerBound; one that gets no answer
// has its connection cut (cutSocketsSince(), whose contract holds here: see
// connectNow()), so that the library gives up on it at once, and its thread
// is then waited for once more, to end before the program goes on.
bounded::Answer connectWithinBound()
{
    const QList<fdio::OpenSocket> before = fdio::openSockets();
    bounded::ThreadCheck connecting(connectAndAsk);
    const bounded::Answer answer = connecting.wait(bounded::Clock::now() + kAnswerBound);
    if (answer == bounded::Answer::Silent) {
        cutSocketsSince(before);
        connecting.wait(bounded::Clock::now() + kAnswerBound);
    }
    // Ended, the thread is joined here; stuck where a cut cannot reach, it
    // is left behind.
    return answer;
}

} // namespace

void preventAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty(kAddressVariable))
        return;
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
        const QByteArray socketPath = runtimeDir + "/bus";
        struct stat st {};
        if (::stat(socketPath.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            qputenv(kAddressVariable, "unix:path=" + socketPath);
            return;
        }
    }
    qputenv(kAddressVariable, kNoBus);
}

void beginChecks()
{
    g_checksBegun = bounded::Clock::now();
    g_checkDeadline = g_checksBegun + kAnswerBound;
    if (available()) {
        const QByteArray address = qgetenv(kAddressVariable);
        g_sessionCheck.emplace([address] { return rehearse(address); });
    }
    const QByteArray accessibility = qgetenv(kAccessibilityVariable);
    if (!accessibility.isEmpty())
        g_accessibilityCheck.emplace([accessibility] { return rehearse(accessibility); });
}

void stepAsideIfSilent()
{
    if (g_sessionCheck && !g_sessionCheck->ready(g_checkDeadline)) {
        // Slow or silent, which only time tells: the toolkit starts without
        // it, and the try goes on (connectNow()).
        g_late = Late::Trying;
        g_lateAddress = qgetenv(kAddressVariable);
        qputenv(kAddressVariable, kNoBus);
    } else if (g_sessionCheck) {
        g_sessionCheck->wait(g_checkDeadline); // answered: Works, or Fails at once
        g_sessionCheck.reset();
    }
    if (g_accessibilityCheck &&
        g_accessibilityCheck->wait(g_checkDeadline) == bounded::Answer::Silent) {
        qunsetenv(kAccessibilityVariable);
        sayGoingWithout("accessibility");
    }
    g_accessibilityCheck.reset();
}

void connectNow()
{
    if (g_late == Late::Trying) {
        awaitLate();
        return;
    }
    if (!available())
        return;
    const bounded::Answer answer = connectWithinBound();
    if (answer == bounded::Answer::Works) {
        connected(QDBusConnection::sessionBus());
        return;
    }
    // The toolkit's connection is lost or was never made: the program's own
    // services (the screensaver's inhibition, the media controls) go without.
    qputenv(kAddressVariable, kNoBus);
    if (answer == bounded::Answer::Silent)
        sayGoingWithout("session");
}

bool available()
{
    if (g_late == Late::Trying || g_late == Late::Connecting || g_late == Late::Connected)
        return true;
    const QByteArray address = qgetenv(kAddressVariable);
    return !address.isEmpty() && address != kNoBus;
}

QDBusConnection connection()
{
    return g_connection.value_or(QDBusConnection(QString()));
}

void whenConnected(QObject* context, std::function<void()> then)
{
    if (g_connection && g_connection->isConnected())
        then();
    else if (g_late == Late::Trying || g_late == Late::Connecting)
        g_waiting.append({context, std::move(then)});
}

void giveUpPending()
{
    giveUpLate();
}

} // namespace sessionbus
