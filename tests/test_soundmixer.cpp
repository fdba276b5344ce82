// What the desktop's sound mixer shows of the program: a PulseAudio server
// of the test's own (a null sink, its own socket, runtime folder and
// cookie), the real player playing a clip into it, and the stream's
// properties as the server reports them to a mixer. And a sound server that
// stops answering, which must cost the sound only, never the picture.
#include "fakeservers.h"
#include "paths/drivemap.h"
#include "player/mpvplayer.h"
#include "soundserver.h"
#include "stderrcapture.h"
#include "testmain.h"

#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using testenv::kOpenWait;

} // namespace

class TestSoundMixer : public QObject {
    Q_OBJECT

    testenv::SoundServer server;
    QTemporaryDir movies;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(server.start(), "the PulseAudio server did not start");
        // The player's engine connects to this server only.
        qputenv("PULSE_SERVER", server.address().toUtf8());
    }

    void cleanupTestCase() { server.stop(); }

    void streamNamesTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "clip2.avi";
        // What would be an option list, a property to expand, or a title
        // with the engine's name, taken as the characters they are.
        QTest::newRow("separators") << "a, b=c ${path} - mpv [x] %3%.avi";
    }

    // The stream of a clip that plays is named after the file and tells
    // the mixer the program's name, its installed icon and that it is a
    // video's sound.
    void streamNamesTheProgram()
    {
        QFETCH(QString, name);
        const QString file = movies.path() + QLatin1Char('/') + name;
        QFile::remove(file);
        QVERIFY(QFile::copy(testenv::fixture(QStringLiteral("ten.avi")), file));

        QWidget host;
        host.resize(400, 300);
        auto* player = new MpvPlayer(&host);
        player->setGeometry(0, 0, 320, 240);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        player->setMediaPath(drives::fromNative(file));
        QVERIFY(QTest::qWaitFor([&] { return player->readyState() == MediaPlayer::Complete; },
                                kOpenWait));
        player->run();

        QHash<QString, QString> stream;
        const bool named = QTest::qWaitFor(
            [&] {
                const auto found = server.streams();
                stream = found.size() == 1 ? found.first() : QHash<QString, QString>();
                return stream.value(QStringLiteral("media.name")) == name;
            },
            kOpenWait);
        // Compared one by one, so that a failure says which is wrong.
        Q_UNUSED(named);
        QCOMPARE(stream.value(QStringLiteral("media.name")), name);
        QCOMPARE(stream.value(QStringLiteral("application.name")), QStringLiteral("Vexlorin"));
        QCOMPARE(stream.value(QStringLiteral("application.icon_name")), QStringLiteral("vexlorin"));
        QCOMPARE(stream.value(QStringLiteral("media.icon_name")), QStringLiteral("vexlorin"));
        QCOMPARE(stream.value(QStringLiteral("media.role")), QStringLiteral("video"));

        delete player;
        // The stream goes with the player.
        QVERIFY(QTest::qWaitFor([&] { return server.streams().isEmpty(); }, kOpenWait));
    }

    void serverThatDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("whilePlaying");
        // A socket that takes the connection and never answers, as the
        // server named by PULSE_SERVER when the file is opened.
        QTest::newRow("at open") << false;
        // The real server, stopped while the clip plays into it.
        QTest::newRow("while playing") << true;
    }

    // A sound server that does not answer costs the sound and nothing else:
    // the file opens, its position and picture go on, stopping and closing
    // work, and stderr says once that it plays without sound.
    void serverThatDoesNotAnswer()
    {
        QFETCH(bool, whilePlaying);
        testenv::StderrCapture captured;
        // Made before the server's stand-ins, so that it goes after them
        // whatever fails: an engine still waiting on the sound server is
        // let go first.
        QWidget host;
        host.resize(400, 300);
        const QByteArray realServer = qgetenv("PULSE_SERVER");
        QFile::remove(movies.path() + QStringLiteral("/silent"));
        testenv::SilentSocket silent(QFile::encodeName(movies.path() + QStringLiteral("/silent")),
                                     false);
        QVERIFY(silent.isReady());
        if (!whilePlaying)
            qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(movies.path()) + "/silent");
        struct Restore {
            testenv::SoundServer& server;
            QByteArray address;
            ~Restore()
            {
                server.thaw();
                qputenv("PULSE_SERVER", address);
            }
        } restore{server, realServer};

        auto* player = new MpvPlayer(&host);
        player->setGeometry(0, 0, 320, 240);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy errors(player, &MediaPlayer::error);
        player->setMediaPath(testenv::fixturePath(QStringLiteral("ten.avi")));
        QVERIFY(QTest::qWaitFor([&] { return player->readyState() == MediaPlayer::Complete; },
                                kOpenWait));
        player->run();
        if (whilePlaying) {
            QVERIFY(QTest::qWaitFor([&] { return server.streams().size() == 1; }, kOpenWait));
            QVERIFY(QTest::qWaitFor([&] { return player->position() > 0.5; }, kOpenWait));
            server.freeze();
        }

        // The position goes on well past where the sound stopped, and the
        // picture with it.
        const double from = player->position();
        QVERIFY2(QTest::qWaitFor([&] { return player->position() > from + 2.0; }, kOpenWait),
                 qPrintable(QStringLiteral("the position stayed at %1").arg(player->position())));
        const QImage shown = testenv::onScreen(player);
        QVERIFY(QTest::qWaitFor([&] { return testenv::onScreen(player) != shown; }, kOpenWait));
        QCOMPARE(player->playState(), MediaPlayer::Running);
        QCOMPARE(errors.count(), 0);

        // Stopping goes back to the start, which the engine confirms.
        QSignalSpy moved(player, &MediaPlayer::positionChange);
        player->stop();
        QCOMPARE(player->playState(), MediaPlayer::Stopped);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !moved.isEmpty() && moved.last().at(1).toDouble() == 0.0 &&
                       player->position() == 0.0;
            },
            kOpenWait));
        // Closing takes the engine down while the server still does not
        // answer.
        delete player;

        const QStringList lines = captured.text().split(QLatin1Char('\n'));
        QCOMPARE(lines.filter(QStringLiteral("sound server")).size(), 1);
    }
};

VEXLORIN_TEST_MAIN(TestSoundMixer)
#include "test_soundmixer.moc"
