#include "desktop/sessionbus.h"

#include "desktop/busprobe.h"
#include "desktop/childcheck.h"
#include "posix/fdio.h"
#include "program/say.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtGlobal>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace sessionbus {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kAccessibilityVariable = "AT_SPI_BUS_ADDRESS";
// An address of a transport libdbus does not know: connecting fails at once,
// where an unset address would make it autolaunch a daemon.
constexpr const char* kNoBus = "disabled:";

// The tries begun by beginChecks(), and when they end at the latest.
std::optional<ChildCheck> g_sessionCheck;
std::optional<ChildCheck> g_accessibilityCheck;
ChildCheck::Clock::time_point g_checkDeadline;

void sayGoingWithout(const char* bus)
{
    say::line(
        QStringLiteral("the %1 bus does not answer; going on without it.").arg(QLatin1String(bus)));
}

// Ends every socket opened since `before`: while the toolkit connects, the
// only sockets made are its bus connection's. The library then sees the
// connection lost: what waits on it fails at once, and so does every later
// call.
void cutSocketsSince(const QList<fdio::OpenSocket>& before)
{
    for (const fdio::OpenSocket& socket : fdio::openSockets()) {
        if (!before.contains(socket))
            ::shutdown(socket.fd, SHUT_RDWR);
    }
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
    g_checkDeadline = ChildCheck::Clock::now() + kAnswerBound;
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
    if (g_sessionCheck && g_sessionCheck->wait(g_checkDeadline) == ChildCheck::Answer::Silent) {
        qputenv(kAddressVariable, kNoBus);
        sayGoingWithout("session");
    }
    if (g_accessibilityCheck &&
        g_accessibilityCheck->wait(g_checkDeadline) == ChildCheck::Answer::Silent) {
        qunsetenv(kAccessibilityVariable);
        sayGoingWithout("accessibility");
    }
    g_sessionCheck.reset();
    g_accessibilityCheck.reset();
}

void connectNow()
{
    if (!available())
        return;
    // What the connecting thread found; the main thread waits for it within
    // the bound, and gives up on it after that.
    enum class Found { Waiting, Answered, Unreachable, Silent };
    struct Outcome {
        std::mutex mutex;
        std::condition_variable ended;
        Found found = Found::Waiting;
    };
    const auto outcome = std::make_shared<Outcome>();
    const QList<fdio::OpenSocket> before = fdio::openSockets();
    std::thread connecting([outcome] {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        Found found = Found::Unreachable;
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
            call << QString::fromLatin1(kServicesAskedAtStart[0]);
            const QDBusMessage reply = bus.call(call, QDBus::Block, int(kAnswerBound.count()));
            // An error the bus sent is an answer too; one the library made
            // up for a call that got none is not.
            const QString error = reply.errorName();
            const bool unanswered =
                reply.type() != QDBusMessage::ReplyMessage &&
                (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                 error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
                 error == QLatin1String("org.freedesktop.DBus.Error.Disconnected"));
            found = unanswered ? Found::Silent : Found::Answered;
        }
        const std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->found = found;
        outcome->ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(outcome->mutex);
    const auto ended = [&] { return outcome->found != Found::Waiting; };
    outcome->ended.wait_for(lock, kAnswerBound, ended);
    const Found found = outcome->found;
    if (found == Found::Waiting || found == Found::Silent) {
        cutSocketsSince(before);
        // Cut off, the library gives up on the connection at once.
        outcome->ended.wait_for(lock, kAnswerBound, ended);
    }
    const bool connectingEnded = ended();
    lock.unlock();
    if (connectingEnded)
        connecting.join();
    else
        connecting.detach(); // stuck where a cut cannot reach; it holds only the outcome
    if (found == Found::Answered)
        return;
    // The toolkit's connection is lost or was never made: the program's own
    // services (the screensaver's inhibition, the media controls) go without.
    qputenv(kAddressVariable, kNoBus);
    if (found != Found::Unreachable)
        sayGoingWithout("session");
}

bool available()
{
    const QByteArray address = qgetenv(kAddressVariable);
    return !address.isEmpty() && address != kNoBus;
}

} // namespace sessionbus
