#include "desktop/displaychoice.h"

#include "posix/boundedcheck.h"
#include "program/say.h"
#include "x11/x11.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace displaychoice {

namespace {

// How long a display has to take a connection and answer on it at start. A
// display that works answers in a few milliseconds, even on a busy machine;
// one that is silent this long (frozen, or someone else's socket) would keep
// the toolkit waiting for good.
constexpr std::chrono::milliseconds kAnswerBound{1000};

QByteArray waylandDisplayName()
{
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    return name.isEmpty() ? QByteArrayLiteral("wayland-0") : name;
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
            say::line(QStringLiteral("cannot start on the Wayland display \"%1\": Qt's Wayland "
                                     "platform plugin is missing or fails (package qt6-wayland).")
                          .arg(QString::fromLocal8Bit(waylandDisplayName())));
        else
            say::line(QStringLiteral("Qt cannot start its \"%1\" platform.")
                          .arg(platform.isEmpty() ? QStringLiteral("default")
                                                  : QString::fromLocal8Bit(platform)));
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
        say::verbatim(text);
}

} // namespace

bool waylandDisplayWorks()
{
    // A connection the desktop has opened for the program already: using it
    // here would take it from the toolkit.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    // What the toolkit asks first: the compositor's globals. A compositor
    // that answers with anything but well-formed events fails the round trip.
    wl_registry* registry = wl_display_get_registry(display);
    const bool works = registry && wl_display_roundtrip(display) >= 0;
    if (registry)
        wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return works;
}

using Answer = bounded::Answer;

bool choose()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
    const bool waylandChosen = platform.startsWith("wayland");
    if (!platform.isEmpty() && platform != "xcb" && !waylandChosen)
        return true; // another platform of the user's choice: the toolkit's business
    // Both asked at once, within one bound: a silent X display then costs no
    // more than a silent compositor. Each on a thread, not in a child
    // process: a display's question holds no lock the program needs later,
    // so a thread left waiting on a silent display, blocked on its own
    // socket, harms nothing, and the program either ends or goes on with the
    // other display.
    const bounded::Clock::time_point deadline = bounded::Clock::now() + kAnswerBound;
    std::optional<bounded::ThreadCheck> x, compositor;
    if (!display.isEmpty() && !waylandChosen)
        x.emplace(x11::displayWorks);
    if ((wayland && platform.isEmpty()) || waylandChosen)
        compositor.emplace(waylandDisplayWorks);
    const auto answer = [&](std::optional<bounded::ThreadCheck>& check) {
        return check ? check->wait(deadline) : Answer::Fails;
    };
    const Answer xAnswer = answer(x);
    if (xAnswer == Answer::Works) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    const Answer waylandAnswer = answer(compositor);
    if (waylandAnswer == Answer::Works) {
        if (!waylandChosen)
            qputenv("QT_QPA_PLATFORM", "wayland");
        return true;
    }
    // Nothing to open a window on: the display named, and why.
    if (x) {
        say::line((xAnswer == Answer::Silent
                       ? QStringLiteral("the X display \"%1\" does not answer; start it on a "
                                        "working desktop.")
                       : QStringLiteral("cannot open the X display \"%1\"; start it on a desktop."))
                      .arg(QString::fromLocal8Bit(display)));
    } else if (compositor) {
        say::line((waylandAnswer == Answer::Silent
                       ? QStringLiteral("the Wayland display \"%1\" does not answer; start it on "
                                        "a working desktop.")
                       : QStringLiteral("cannot connect to the Wayland display \"%1\"; start it "
                                        "on a desktop."))
                      .arg(QString::fromLocal8Bit(waylandDisplayName())));
    } else {
        say::line(QStringLiteral("no display (DISPLAY is not set); start it on a desktop."));
    }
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
            say::verbatim(message.text);
    }
}

} // namespace displaychoice
