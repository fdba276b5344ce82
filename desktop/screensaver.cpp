#include "desktop/screensaver.h"

#include "desktop/sessionbus.h"
#include "program/identity.h"
#include "x11/x11.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <xcb/xcb.h>

#include <limits>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// How long Inhibit may go unanswered before the X idle timer holds the
// screensaver off meanwhile (ms).
constexpr int kInhibitAnswerMs = 2000;
// Inhibit is never given up (the D-Bus library's "no time-out"): a service
// may answer long after the library's default 25 s, and an inhibition it
// grants then must still reach us, to be released when no longer wanted;
// given up, it would hold the screen on for as long as that service runs.
constexpr int kNoTimeout = std::numeric_limits<int>::max();

} // namespace

ScreenSaverBlock::ScreenSaverBlock(QObject* parent) : QObject(parent)
{
    m_xReset.setInterval(kResetIntervalMs);
    connect(&m_xReset, &QTimer::timeout, this, &ScreenSaverBlock::resetXIdle);
    m_busWait.setSingleShot(true);
    m_busWait.setInterval(kInhibitAnswerMs);
    connect(&m_busWait, &QTimer::timeout, this, [this] {
        if (m_active)
            startXReset();
    });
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
        m_xReset.stop();
        releaseOnBus();
        return;
    }
    // A bus still to answer (sessionbus.h) is used from the first start
    // after it has; X holds the screensaver off until then.
    if (!m_busFailed && sessionbus::connection().isConnected())
        inhibitOnBus();
    else
        startXReset();
}

void ScreenSaverBlock::inhibitOnBus()
{
    if (m_cookie)
        return;
    if (m_busPending) {
        // Asked before and still unanswered: once the wait is over, X holds
        // the screensaver off meanwhile.
        if (!m_busWait.isActive())
            startXReset();
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QLatin1String(identity::kName) << QStringLiteral("Playing a movie");
    m_busPending = true;
    m_busWait.start();
    auto* watcher =
        new QDBusPendingCallWatcher(sessionbus::connection().asyncCall(call, kNoTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_busPending = false;
        m_busWait.stop();
        const QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) {
            // No such service on this desktop, or the bus lost: fall back to
            // X for this run.
            m_busFailed = true;
            if (m_active)
                startXReset();
            return;
        }
        m_cookie = reply.value();
        if (!m_active)
            releaseOnBus(); // stopped while the call was on its way
        else
            m_xReset.stop(); // the bus holds it off from now on
    });
}

void ScreenSaverBlock::releaseOnBus()
{
    if (!m_cookie)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << *m_cookie;
    m_cookie.reset();
    sessionbus::connection().send(call);
}

void ScreenSaverBlock::startXReset()
{
    if (m_xReset.isActive())
        return;
    resetXIdle();
    m_xReset.start();
}

void ScreenSaverBlock::resetXIdle()
{
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        return;
    // The core protocol's ForceScreenSaver(Reset): as if the user had just
    // touched the keyboard; it also wakes a blanked or powered-down display.
    xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
    xcb_flush(connection);
}
