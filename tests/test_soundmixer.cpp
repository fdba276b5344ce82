// What the desktop's sound mixer shows of the program: a PulseAudio server
// of the test's own (a null sink, its own socket, runtime folder and
// cookie), the real player playing a clip into it, and the stream's
// properties as the server reports them to a mixer.
#include "browse/drivemap.h"
#include "player/mpvplayer.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using testenv::kOpenWait;

// A PulseAudio server that only this test talks to.
class SoundServer {
public:
    ~SoundServer() { stop(); }

    // The server's address for PULSE_SERVER, once it answers; empty if it
    // did not start.
    QString start()
    {
        for (const char* sub : {"home", "config", "state", "run"})
            QDir(m_dir.path()).mkpath(QLatin1String(sub));
        ::chmod(QFile::encodeName(m_dir.path() + QStringLiteral("/run")).constData(), 0700);
        const QString socket = m_dir.path() + QStringLiteral("/run/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.path() + QStringLiteral("/state"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n: none of the system's modules (no sound card, no D-Bus, no
        // session), only a sink that plays into nothing and the socket.
        m_process.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
             QStringLiteral("--log-level=error"), QStringLiteral("--log-target=stderr"),
             QStringLiteral("-L"), QStringLiteral("module-null-sink"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        if (!m_process.waitForStarted())
            return {};
        m_address = QStringLiteral("unix:") + socket;
        if (!QTest::qWaitFor([&] { return pactl({QStringLiteral("info")}).exitCode == 0; },
                             kOpenWait))
            return {};
        return m_address;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    struct Answer {
        int exitCode = -1;
        QString output;
    };
    Answer pactl(const QStringList& args) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), m_address);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("pactl"), args);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        if (process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }

    // The properties of the server's sound streams, one map per stream.
    QList<QHash<QString, QString>> streams() const
    {
        QList<QHash<QString, QString>> found;
        const Answer answer = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        static const QRegularExpression property(QStringLiteral("^\\s+([\\w.-]+) = \"(.*)\"$"));
        for (const QString& line : answer.output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Sink Input #")))
                found.append(QHash<QString, QString>());
            const QRegularExpressionMatch match = property.match(line);
            if (match.hasMatch() && !found.isEmpty())
                found.last().insert(match.captured(1), match.captured(2));
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};

} // namespace

class TestSoundMixer : public QObject {
    Q_OBJECT

    SoundServer server;
    QTemporaryDir movies;

private Q_SLOTS:
    void initTestCase()
    {
        const QString address = server.start();
        QVERIFY2(!address.isEmpty(), "the PulseAudio server did not start");
        // The player's engine connects to this server only.
        qputenv("PULSE_SERVER", address.toUtf8());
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
};

VEXLORIN_TEST_MAIN(TestSoundMixer)
#include "test_soundmixer.moc"
