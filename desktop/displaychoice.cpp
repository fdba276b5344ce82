#include "desktop/displaychoice.h"

#include "desktop/x11.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace displaychoice {

namespace {

// How long a Wayland compositor has to answer at start (ms). The
// compositor draws the whole screen: one that is silent this long is stuck,
// and the toolkit would wait on it for good.
constexpr int kWaylandAnswerMs = 2000;

QByteArray waylandDisplayName()
{
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    return name.isEmpty() ? QByteArrayLiteral("wayland-0") : name;
}

// The file descriptor of a connected socket, or -1.
int connectTo(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Messages the toolkit sends while the application object is created, held
// back until it is known whether the platform started.
struct Held {
    QtMsgType type;
    QString text;
};
QtMessageHandler g_previous = nullptr;
QList<Held>* g_held = nullptr;

void guardMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The toolkit has found no platform it can start and would abort.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (platform.startsWith("wayland"))
            std::fprintf(stderr,
                         "vexlorin: cannot start on the Wayland display \"%s\": Qt's Wayland "
                         "platform plugin is missing or fails (package qt6-wayland).\n",
                         waylandDisplayName().constData());
        else
            std::fprintf(stderr, "vexlorin: Qt cannot start its \"%s\" platform.\n",
                         platform.isEmpty() ? "default" : platform.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The lines about plugins not found or not loaded lead up to the failure
    // above, which says it all in one line.
    if (g_held && context.category && std::strcmp(context.category, "qt.qpa.plugin") == 0) {
        g_held->append({type, text});
        return;
    }
    if (g_previous)
        g_previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

bool waylandDisplayAnswers()
{
    // A connection the desktop has opened for the program already.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    QByteArray path = waylandDisplayName();
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    const int fd = connectTo(path);
    if (fd < 0)
        return false;
    // wl_display@1.sync(new wl_callback@2): a compositor that works answers
    // with the callback's done event. Wire format: object id, then the
    // message's size in bytes (high 16 bits) and opcode (low 16 bits), then
    // the arguments, each 32 bits in the host's byte order.
    const std::uint32_t sync[] = {1, (12u << 16) | 0u, 2};
    bool answers = ::send(fd, sync, sizeof sync, MSG_NOSIGNAL) == ssize_t(sizeof sync);
    if (answers) {
        pollfd wait{fd, POLLIN, 0};
        std::uint32_t reply[3] = {};
        answers = ::poll(&wait, 1, kWaylandAnswerMs) > 0 &&
                  ::recv(fd, reply, sizeof reply, 0) == ssize_t(sizeof reply);
    }
    ::close(fd);
    return answers;
}

bool choose()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
    if (!platform.isEmpty() && platform != "xcb")
        return true; // the user's choice, the toolkit's business
    if (!display.isEmpty() && x11::displayAnswers()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    if (platform.isEmpty() && wayland && waylandDisplayAnswers()) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        return true;
    }
    if (!display.isEmpty())
        std::fprintf(stderr, "vexlorin: cannot open the X display \"%s\"; start it on a desktop.\n",
                     display.constData());
    else if (wayland && platform.isEmpty())
        std::fprintf(stderr,
                     "vexlorin: cannot connect to the Wayland display \"%s\"; start it on a "
                     "desktop.\n",
                     waylandDisplayName().constData());
    else
        std::fprintf(stderr, "vexlorin: no display (DISPLAY is not set); start it on a desktop.\n");
    return false;
}

StartGuard::StartGuard()
{
    g_held = new QList<Held>;
    g_previous = qInstallMessageHandler(guardMessages);
}

StartGuard::~StartGuard()
{
    qInstallMessageHandler(g_previous);
    const QList<Held> held = *g_held;
    delete g_held;
    g_held = nullptr;
    // The platform started: what was said on the way is still worth seeing.
    const QMessageLogContext noContext;
    for (const Held& message : held) {
        if (g_previous)
            g_previous(message.type, noContext, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
}

} // namespace displaychoice
