/*
 * Holds off the screensaver while active, through the session bus or, when there is no bus or its
 * call failed, by resetting the X server's idle time on a timer. The bus call is asynchronous:
 * m_busPending marks one under way and a nonzero m_cookie a block that is held. The reply handler
 * looks at m_active again, since it may have changed meanwhile.
 */
#include "platform/screensaver.h"

#include "platform/sessionbus.h"
#include "platform/x11.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <xcb/xcb.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

ScreenSaverBlock::ScreenSaverBlock(QObject* parent) : QObject(parent)
{
    m_xReset.setInterval(kResetIntervalMs);
    connect(&m_xReset, &QTimer::timeout, this, &ScreenSaverBlock::resetXIdle);
}

ScreenSaverBlock::~ScreenSaverBlock()
{
    setActive(false);
}

void ScreenSaverBlock::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (!active) {
        // Both ways are undone without asking which was used: stopping an idle timer or releasing
        // a zero cookie does nothing.
        m_xReset.stop();
        releaseOnBus();
        return;
    }
    if (!m_busFailed && sessionbus::available()) {
        inhibitOnBus();
    } else {
        // Reset now as well, because the timer first fires a whole interval later.
        resetXIdle();
        m_xReset.start();
    }
}

void ScreenSaverBlock::inhibitOnBus()
{
    // Switched off and on again before the reply, the first call still serves; a second one's
    // cookie would overwrite the first, which could then not be released.
    if (m_busPending || m_cookie != 0)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("Vexlorin") << QStringLiteral("Playing a movie");
    m_busPending = true;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_busPending = false;
        const QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) {
            // No such service on this desktop: fall back to X for this run.
            m_busFailed = true;
            if (m_active) {
                resetXIdle();
                m_xReset.start();
            }
            return;
        }
        m_cookie = reply.value();
        if (!m_active)
            releaseOnBus(); // stopped while the call was on its way
    });
}

void ScreenSaverBlock::releaseOnBus()
{
    if (m_cookie == 0)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << m_cookie;
    // Forgotten once used, so that a repeated release sends nothing and a later inhibitOnBus()
    // asks anew.
    m_cookie = 0;
    QDBusConnection::sessionBus().send(call);
}

void ScreenSaverBlock::resetXIdle()
{
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        return;
    // The core protocol's ForceScreenSaver(Reset): as if the user had just
    // touched the keyboard; it also wakes a blanked or powered-down display.
    xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
    // xcb only queues the request; without this it could sit in the buffer unsent.
    xcb_flush(connection);
}
