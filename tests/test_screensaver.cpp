// The screensaver block on a private session bus, with the desktop's
// screensaver service played by the test on a connection of its own.
#include "busclient.h"
#include "desktop/screensaver.h"
#include "fakescreensaver.h"
#include "testmain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>

namespace {

// The test's own connection, on which it plays the desktop's service.
const QString kClient = QStringLiteral("desktop");
// How long the bus may take to answer a call (ms).
constexpr int kAnswerWait = 10000;

} // namespace

class TestScreenSaver : public QObject {
    Q_OBJECT

    testenv::BusClient m_client{kClient};
    QDBusConnection client() const { return m_client.connection(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_client.isConnected()); }

    // Cookie 0 is as good as any other: the inhibition it names is released,
    // whether the answer came while playing or after playing had stopped.
    void screenSaverCookieZero_data()
    {
        QTest::addColumn<bool>("stopBeforeAnswer");
        QTest::newRow("answered while playing") << false;
        QTest::newRow("stopped before the answer") << true;
    }
    void screenSaverCookieZero()
    {
        QFETCH(bool, stopBeforeAnswer);
        const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
        const QString name = QStringLiteral("org.freedesktop.ScreenSaver");
        testenv::FakeScreenSaver service(testenv::FakeScreenSaver::Answers::WhenTold);
        QVERIFY(client().registerObject(path, &service, QDBusConnection::ExportAllSlots));
        struct Unregister {
            QString path, name;
            ~Unregister()
            {
                QDBusConnection(kClient).unregisterService(name);
                QDBusConnection(kClient).unregisterObject(path);
            }
        } unregister{path, name};
        QVERIFY(client().registerService(name));

        ScreenSaverBlock block;
        block.setActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(service.unanswered(), 1, kAnswerWait);
        if (stopBeforeAnswer)
            block.setActive(false);
        service.answer(0);
        if (!stopBeforeAnswer) {
            // A round trip from the program's connection to the service,
            // answered after the cookie: once it is back, so is the cookie.
            QDBusPendingCallWatcher ping(QDBusConnection::sessionBus().asyncCall(
                QDBusMessage::createMethodCall(name, path,
                                               QStringLiteral("org.freedesktop.DBus.Peer"),
                                               QStringLiteral("Ping")),
                kAnswerWait));
            QSignalSpy pinged(&ping, &QDBusPendingCallWatcher::finished);
            QVERIFY(pinged.wait(kAnswerWait + 1000));
            QVERIFY(service.released.isEmpty());
            block.setActive(false);
        }
        QTRY_COMPARE_WITH_TIMEOUT(service.released, QList<uint>{0}, kAnswerWait);
    }
};

VEXLORIN_TEST_MAIN_ON_PRIVATE_BUS(TestScreenSaver)
#include "test_screensaver.moc"
