// The check of a D-Bus address before the toolkit connects to it: addresses
// as the D-Bus library reads them, against a real private dbus-daemon, and
// against servers that take connections and then keep them waiting in each
// way a bus can (silence, a full queue, garbage, a half-done handshake,
// nothing after Hello), over every transport the library knows.

#include "desktop/busprobe.h"
#include "desktop/sessionbus.h"
#include "fakeservers.h"
#include "posix/boundedcheck.h"
#include "privatebus.h"
#include "testmain.h"

#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(bounded::Answer)

class TestSessionBus : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<testenv::PrivateBus> live;
    std::unique_ptr<testenv::SilentSocket> silent;
    std::unique_ptr<testenv::SilentSocket> abstract;
    std::unique_ptr<testenv::SilentSocket> oddName;
    std::unique_ptr<testenv::SilentSocket> full;
    std::unique_ptr<testenv::FakeServer> garbage;
    std::unique_ptr<testenv::FakeServer> authOkThenGarbage;
    std::unique_ptr<testenv::FakeServer> rejected;
    std::unique_ptr<testenv::FakeServer> silentAfterHello;
    int silentTcp = -1;
    int silentTcpPort = 0;

    QByteArray path(const char* name) const { return QFile::encodeName(dir.path()) + '/' + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        live = std::make_unique<testenv::PrivateBus>(dir.path());
        QVERIFY2(!live->address().isEmpty(), "dbus-daemon (a test package) did not start");
        silent = std::make_unique<testenv::SilentSocket>(path("silent"), false);
        abstract = std::make_unique<testenv::SilentSocket>(path("abstract"), true);
        oddName = std::make_unique<testenv::SilentSocket>(path("odd ;,=%name"), false);
        full = std::make_unique<testenv::SilentSocket>(path("full"), false, true);
        QVERIFY(silent->isReady() && abstract->isReady() && oddName->isReady() && full->isReady());
        using testenv::FakeServer;
        const auto fake = [&](const char* name, FakeServer::Mode mode) {
            return std::make_unique<FakeServer>(testenv::listenUnix(path(name), false), mode,
                                                path("bus"));
        };
        garbage = fake("garbage", FakeServer::Mode::Garbage);
        authOkThenGarbage = fake("authok", FakeServer::Mode::AuthOkThenGarbage);
        rejected = fake("rejected", FakeServer::Mode::RejectedThenSilent);
        silentAfterHello = fake("hello", FakeServer::Mode::SilentAfterHello);
        QVERIFY(garbage->isListening() && authOkThenGarbage->isListening() &&
                rejected->isListening() && silentAfterHello->isListening());
        // Takes connections (the kernel completes them) and never accepts.
        silentTcp = testenv::listenTcp(&silentTcpPort);
        QVERIFY(silentTcp >= 0);
    }
    void cleanupTestCase() { ::close(silentTcp); }

    void probe_data()
    {
        using Answer = bounded::Answer;
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<Answer>("expected");
        // LIVE, SILENT, ABSTRACT, ODD, FULL, GONE stand for the test's buses.
        QTest::newRow("live bus") << QByteArray("LIVE") << Answer::Works;
        QTest::newRow("live bus after entries that cannot be opened")
            << QByteArray("unix:path=GONE;disabled:;unix:tmpdir=/tmp;LIVE") << Answer::Works;
        QTest::newRow("live bus before a silent one")
            << QByteArray("LIVE;unix:path=SILENT") << Answer::Works;
        QTest::newRow("silent socket") << QByteArray("unix:path=SILENT") << Answer::Silent;
        QTest::newRow("silent socket, abstract name")
            << QByteArray("unix:abstract=ABSTRACT,guid=0123456789abcdef0123456789abcdef")
            << Answer::Silent;
        QTest::newRow("silent socket, escaped name")
            << QByteArray("unix:path=ODD") << Answer::Silent;
        QTest::newRow("silent socket after entries that cannot be opened")
            << QByteArray("unix:path=GONE;disabled:;unix:runtime=yes;unix:path=SILENT")
            << Answer::Silent;
        QTest::newRow("socket with a full queue") << QByteArray("unix:path=FULL") << Answer::Silent;
        QTest::newRow("garbage for an answer")
            << QByteArray("unix:path=DIR/garbage") << Answer::Silent;
        QTest::newRow("authentication accepted, then garbage")
            << QByteArray("unix:path=DIR/authok") << Answer::Silent;
        QTest::newRow("rejected for other mechanisms, then nothing")
            << QByteArray("unix:path=DIR/rejected") << Answer::Silent;
        QTest::newRow("Hello answered, then nothing")
            << QByteArray("unix:path=DIR/hello") << Answer::Silent;
        QTest::newRow("tcp, never answering")
            << QByteArray("tcp:host=127.0.0.1,port=TCPPORT") << Answer::Silent;
        QTest::newRow("tcp, nothing listening, then the live bus")
            << QByteArray("tcp:host=127.0.0.1,port=1;LIVE") << Answer::Works;
        QTest::newRow("a program that never speaks")
            << QByteArray("unixexec:path=/bin/sleep,argv0=sleep,argv1=60") << Answer::Silent;
        QTest::newRow("nothing listening") << QByteArray("unix:path=GONE") << Answer::Fails;
        QTest::newRow("no bus") << QByteArray("disabled:") << Answer::Fails;
        QTest::newRow("broken escape") << QByteArray("unix:path=%zz") << Answer::Fails;
    }

    // Each address is judged as the library would meet it, within the
    // bound, and a live bus is never taken for a silent one.
    void probe()
    {
        QFETCH(QByteArray, address);
        QFETCH(bounded::Answer, expected);
        address.replace("LIVE", live->address());
        address.replace("SILENT", path("silent"));
        address.replace("ABSTRACT", path("abstract"));
        address.replace("ODD", path("odd%20%3b%2c%3d%25name"));
        address.replace("FULL", path("full"));
        address.replace("GONE", path("gone"));
        address.replace("DIR", QFile::encodeName(dir.path()));
        address.replace("TCPPORT", QByteArray::number(silentTcpPort));
        // In a child process within the bound, as the program asks at start.
        bounded::ChildCheck check([&address] { return sessionbus::rehearse(address); });
        QCOMPARE(check.wait(bounded::Clock::now() + sessionbus::kAnswerBound), expected);
    }
};

VEXLORIN_TEST_MAIN(TestSessionBus)
#include "test_sessionbus.moc"
