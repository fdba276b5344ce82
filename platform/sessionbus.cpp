#include "platform/sessionbus.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>

namespace sessionbus {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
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

bool available()
{
    const QByteArray address = qgetenv(kAddressVariable);
    return !address.isEmpty() && address != kNoBus;
}

} // namespace sessionbus
