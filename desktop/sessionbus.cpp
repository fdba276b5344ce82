#include "desktop/sessionbus.h"

#include "desktop/busprobe.h"

#include <QDBusConnection>
#include <QtGlobal>

#include <cstdio>
#include <sys/stat.h>

namespace sessionbus {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kAccessibilityVariable = "AT_SPI_BUS_ADDRESS";
// An address of a transport libdbus does not know: connecting fails at once,
// where an unset address would make it autolaunch a daemon.
constexpr const char* kNoBus = "disabled:";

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

void stepAsideIfSilent()
{
    if (available() && probe(qgetenv(kAddressVariable), kAnswerBound) == Probe::Silent) {
        qputenv(kAddressVariable, kNoBus);
        std::fprintf(stderr, "vexlorin: the session bus does not answer; going on without it.\n");
    }
    // The accessibility bridge connects straight to this one when it is set.
    const QByteArray accessibility = qgetenv(kAccessibilityVariable);
    if (!accessibility.isEmpty() && probe(accessibility, kAnswerBound) == Probe::Silent) {
        qunsetenv(kAccessibilityVariable);
        std::fprintf(stderr,
                     "vexlorin: the accessibility bus does not answer; going on without it.\n");
    }
}

void connectNow()
{
    if (available())
        QDBusConnection::sessionBus();
}

bool available()
{
    const QByteArray address = qgetenv(kAddressVariable);
    return !address.isEmpty() && address != kNoBus;
}

} // namespace sessionbus
