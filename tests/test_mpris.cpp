// The desktop's media controls: the main window offered on a private session
// bus, checked from a client connection of its own as a desktop checks it,
// with a scripted player for the window's rules and the real engine for what
// a desktop is told while a movie plays.
#include "app/mpris.h"
#include "app/vexlorin.h"
#include "busclient.h"
#include "controls/seekbar.h"
#include "player/mpvplayer.h"
#include "playlist/playlist.h"
#include "playlist/selectiondialog.h"
#include "scriptedwindow.h"
#include "testmain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSemaphore>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace {

const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kClient = QStringLiteral("desktop");
// In a table of seeks: where the movie ends.
constexpr double kTheEnd = -2.0;
// How long the bus and the program may take to answer a call (ms).
constexpr int kAnswerWait = 10000;

// A value as it came off the bus, with containers turned into Qt's own.
QVariant plain(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() == QLatin1String("a{sv}"))
        return qdbus_cast<QVariantMap>(argument);
    if (argument.currentSignature() == QLatin1String("as"))
        return qdbus_cast<QStringList>(argument);
    return value;
}

} // namespace

// PropertiesChanged of the player interface, as a desktop receives it.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;

    // Every value announced for `property`, in order.
    QVariantList valuesOf(const QString& property) const
    {
        QVariantList values;
        for (const QVariantMap& change : changes) {
            if (change.contains(property))
                values << plain(change.value(property));
        }
        return values;
    }

public Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == kPlayer)
            changes << changed;
    }
};

// The Seeked signal, as a desktop receives it (microseconds).
class SeekRecorder : public QObject {
    Q_OBJECT
public:
    QList<qlonglong> positions;
public Q_SLOTS:
    void seeked(qlonglong position) { positions << position; }
};

class TestMpris : public QObject, private ScriptedWindow {
    Q_OBJECT

    Mpris* mpris = nullptr; // the window's

    // The test's own connection, on which it plays the desktop's side.
    testenv::BusClient m_client{kClient};
    QDBusConnection client() const { return m_client.connection(); }

    // The window (with a scripted player unless one is given) offered on the
    // bus: true once the name is held.
    bool offer(MediaPlayer* with = nullptr)
    {
        if (with)
            makeWindow(with);
        else
            makeWindow();
        mpris = new Mpris(window);
        return QTest::qWaitFor([this] { return mpris->serviceName() == Mpris::kServiceName; },
                               kAnswerWait);
    }

    // Calls the program as a desktop does, from the client connection. The
    // program answers on this same thread: the event loop runs meanwhile.
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            Mpris::kServiceName, Mpris::kObjectPath, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client().asyncCall(message, kAnswerWait);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kAnswerWait + 1000))
            return QDBusMessage::createError(QStringLiteral("test.NoAnswer"), method);
        return pending.reply();
    }
    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QStringLiteral("error: ") + reply.errorMessage();
        return plain(reply.arguments().first());
    }
    QVariantMap metadataNow() { return property(kPlayer, QStringLiteral("Metadata")).toMap(); }
    static QString trackId(const QVariantMap& metadata)
    {
        return metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    }

    void fillPlaylist(int n, int current)
    {
        window->playlist();
        for (int k = 0; k < n; ++k)
            window->playlist()->addPath(QStringLiteral("c:\\m\\clip%1.avi").arg(k + 1));
        if (n > 0)
            window->playlist()->select(current);
    }

    bool record(ChangeRecorder& recorder)
    {
        return client().connect(Mpris::kServiceName, Mpris::kObjectPath, kProperties,
                                QStringLiteral("PropertiesChanged"), &recorder,
                                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    bool record(SeekRecorder& recorder)
    {
        return client().connect(Mpris::kServiceName, Mpris::kObjectPath, kPlayer,
                                QStringLiteral("Seeked"), &recorder, SLOT(seeked(qlonglong)));
    }
    QDBusMessage setProperty(const QString& name, const QVariant& value)
    {
        return call(kProperties, QStringLiteral("Set"),
                    {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    }

    // The real engine in a shown window, with the playlist's files given
    // and the first one open and ready.
    bool openOnEngine(const QStringList& fixtures)
    {
        if (!offer(new MpvPlayer))
            return false;
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        for (const QString& name : fixtures)
            window->playlist()->addPath(testenv::fixturePath(name));
        window->playlist()->select(0);
        window->ActiveMovie1->setMediaPath(window->playlist()->itemText(0));
        return QTest::qWaitFor(
            [this] { return window->ActiveMovie1->readyState() == MediaPlayer::Complete; },
            testenv::kOpenWait);
    }

    // Sends `count` calls as fast as a client can, while the window is busy
    // (drawing, opening a file), so that it meets the whole burst at once;
    // then waits for every answer. False if any is an error or missing.
    bool burst(int count, const std::function<QDBusMessage(int)>& message)
    {
        const QString burster = QStringLiteral("burst");
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        const QString program = QDBusConnection::sessionBus().baseService();
        QList<QDBusPendingCall> pending;
        pending.reserve(count);
        QSemaphore arrived;
        std::thread sender([&] {
            QDBusConnection bus = QDBusConnection::connectToBus(address, burster);
            for (int k = 0; k < count; ++k)
                pending << bus.asyncCall(message(k), kAnswerWait * 6);
            // Answered by the bus library itself on the program's connection
            // thread, which takes messages in order: once answered, the
            // whole burst waits for the GUI thread.
            bus.call(QDBusMessage::createMethodCall(program, QStringLiteral("/"),
                                                    QStringLiteral("org.freedesktop.DBus.Peer"),
                                                    QStringLiteral("Ping")),
                     QDBus::Block, kAnswerWait);
            arrived.release();
        });
        // The window busy until then.
        const bool met = arrived.tryAcquire(1, kAnswerWait * 6);
        sender.join();
        bool answered = met;
        for (const QDBusPendingCall& answer : std::as_const(pending)) {
            if (!answered)
                break;
            answered = QTest::qWaitFor([&] { return answer.isFinished(); }, kAnswerWait * 6);
            if (answered && answer.isError()) {
                qWarning() << answer.error();
                answered = false;
            }
        }
        pending.clear();
        QDBusConnection::disconnectFromBus(burster);
        return answered;
    }

    // What the desktop is told agrees with the window and the picture: the
    // status with the player, the track's title with the caption, and a
    // movie said to be playing moves on.
    void checkAgreement()
    {
        MediaPlayer* movie = window->ActiveMovie1;
        // Whatever was asked last has been answered: the file open now is
        // ready, and the window named it.
        QTRY_COMPARE_WITH_TIMEOUT(movie->readyState(), MediaPlayer::Complete, testenv::kOpenWait);
        QCOMPARE(movie->mediaPath(),
                 window->playlist()->itemText(window->playlist()->currentIndex()));
        QTRY_COMPARE(window->windowTitle(),
                     window->CurrentFileName() + QStringLiteral(" - Vexlorin"));
        // Asked again while they differ: a movie may end meanwhile.
        const auto statusAsked = [this] {
            return property(kPlayer, QStringLiteral("PlaybackStatus")).toString();
        };
        const auto statusShown = [movie] {
            return QString::fromLatin1(movie->playState() == MediaPlayer::Running  ? "Playing"
                                       : movie->playState() == MediaPlayer::Paused ? "Paused"
                                                                                   : "Stopped");
        };
        QTRY_COMPARE(statusAsked(), statusShown());
        QCOMPARE(metadataNow().value(QStringLiteral("xesam:title")).toString(),
                 window->CurrentFileName());
        if (movie->playState() == MediaPlayer::Running) {
            const double from = movie->position();
            QTRY_VERIFY_WITH_TIMEOUT(movie->position() > from + 0.2 ||
                                         movie->playState() != MediaPlayer::Running,
                                     testenv::kOpenWait);
        }
        // The picture is the movie's, not a blank one.
        QTRY_VERIFY(!testenv::isBlack(testenv::onScreen(movie)));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_client.isConnected()); }
    void cleanup()
    {
        closeWindow();
        mpris = nullptr;
    }

    // The name on the bus, and the root interface's every property.
    void rootInterface()
    {
        QVERIFY(offer());
        QVERIFY(client().interface()->isServiceRegistered(Mpris::kServiceName));
        QCOMPARE(property(kRoot, QStringLiteral("Identity")), QVariant(QStringLiteral("Vexlorin")));
        const QString entry = property(kRoot, QStringLiteral("DesktopEntry")).toString();
        QCOMPARE(entry, QStringLiteral("org.example.vexlorin"));
        // The id of the desktop entry the program installs.
        QVERIFY(QFile::exists(QStringLiteral(VEXLORIN_SOURCE_DIR "/packaging/") + entry +
                              QStringLiteral(".desktop")));
        QCOMPARE(property(kRoot, QStringLiteral("CanQuit")), QVariant(true));
        QCOMPARE(property(kRoot, QStringLiteral("CanRaise")), QVariant(true));
        QCOMPARE(property(kRoot, QStringLiteral("HasTrackList")), QVariant(false));
        QCOMPARE(property(kRoot, QStringLiteral("SupportedUriSchemes")), QVariant(QStringList()));
        QCOMPARE(property(kRoot, QStringLiteral("SupportedMimeTypes")), QVariant(QStringList()));
        QCOMPARE(property(kPlayer, QStringLiteral("CanControl")), QVariant(true));
        QCOMPARE(property(kPlayer, QStringLiteral("CanSeek")), QVariant(false));
    }

    // Raise brings the main window up, minimised or behind another window.
    void raise()
    {
        QVERIFY(offer());
        QWidget other;
        other.resize(200, 200);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window->show();
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        const QDBusMessage reply = call(kRoot, QStringLiteral("Raise"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The window manager's word on the earlier minimising may come in
        // after the window is active; the last word counts.
        QTRY_VERIFY(!window->isMinimized());
    }

    // Quit ends the program as File > Exit does: the window saves its
    // position and closes, and says so.
    void quit()
    {
        QVERIFY(offer());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        testenv::clearStore();
        QSignalSpy closed(window, &Vexlorin::closed);
        QCOMPARE(call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window->isVisible());
        QVERIFY(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") +
                              QStringLiteral("/Vexlorin/Vexlorin.conf")));
    }

    void commands_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("play");
        QTest::addColumn<int>("ready");
        QTest::addColumn<int>("n");       // files in the playlist
        QTest::addColumn<int>("current"); // the current one
        QTest::addColumn<bool>("dialog"); // the playlist dialog is up
        QTest::addColumn<int>("filestateAfter");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("PlayPause, running")
            << "PlayPause" << 2 << 4 << 0 << 0 << false << 1 << QStringList{"pause"};
        QTest::newRow("PlayPause, paused")
            << "PlayPause" << 1 << 4 << 0 << 0 << false << 2 << QStringList{"run", "fullscreen 0"};
        QTest::newRow("PlayPause, nothing open: ignored")
            << "PlayPause" << 0 << 0 << 0 << 0 << false << 0 << QStringList{};
        QTest::newRow("PlayPause, the playlist dialog up: ignored")
            << "PlayPause" << 2 << 4 << 0 << 0 << true << 0 << QStringList{};
        QTest::newRow("Play, ready")
            << "Play" << 0 << 4 << 0 << 0 << false << 2 << QStringList{"run", "fullscreen 0"};
        QTest::newRow("Play, paused")
            << "Play" << 1 << 4 << 0 << 0 << false << 2 << QStringList{"run", "fullscreen 0"};
        QTest::newRow("Play, running: ignored")
            << "Play" << 2 << 4 << 0 << 0 << false << 0 << QStringList{};
        QTest::newRow("Play, nothing open: ignored")
            << "Play" << 0 << 0 << 0 << 0 << false << 0 << QStringList{};
        QTest::newRow("Pause, running")
            << "Pause" << 2 << 4 << 0 << 0 << false << 1 << QStringList{"pause"};
        QTest::newRow("Pause, paused: ignored")
            << "Pause" << 1 << 4 << 0 << 0 << false << 0 << QStringList{};
        QTest::newRow("Stop, running")
            << "Stop" << 2 << 4 << 0 << 0 << false << 0 << QStringList{"stop"};
        QTest::newRow("Next") << "Next" << 0 << 4 << 3 << 1 << false << 0
                              << QStringList{"fullscreen 0", "open c:\\m\\clip3.avi"};
        QTest::newRow("Next, at the last file: ignored")
            << "Next" << 0 << 4 << 3 << 2 << false << 0 << QStringList{};
        QTest::newRow("Next, the playlist dialog up: ignored")
            << "Next" << 0 << 4 << 3 << 1 << true << 0 << QStringList{};
        QTest::newRow("Previous") << "Previous" << 0 << 4 << 3 << 1 << false << 0
                                  << QStringList{"open c:\\m\\clip1.avi"};
        QTest::newRow("Previous, at the first file: ignored")
            << "Previous" << 0 << 4 << 3 << 0 << false << 0 << QStringList{};
    }

    // Each command does what the window's own command does, and nothing
    // where the window's would do nothing.
    void commands()
    {
        QFETCH(QString, method);
        QFETCH(int, play);
        QFETCH(int, ready);
        QFETCH(int, n);
        QFETCH(int, current);
        QFETCH(bool, dialog);
        QFETCH(int, filestateAfter);
        QFETCH(QStringList, calls);
        QVERIFY(offer());
        if (n > 0)
            fillPlaylist(n, current);
        player->play = play;
        player->ready = ready;
        if (dialog) {
            window->show();
            window->Selection->trigger();
            QVERIFY(QTest::qWaitForWindowExposed(window->selectionDialog()));
        }
        const QDBusMessage reply = call(kPlayer, method);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(player->calls, calls);
        QCOMPARE(window->filestate, qint16(filestateAfter));
        if (dialog)
            window->selectionDialog()->hide();
    }

    void playbackStatus_data()
    {
        QTest::addColumn<int>("play");
        QTest::addColumn<int>("ready");
        QTest::addColumn<int>("filestate");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canPlay");
        QTest::newRow("nothing open") << 0 << 0 << 0 << "Stopped" << false;
        QTest::newRow("opened, not started") << 0 << 4 << 0 << "Stopped" << true;
        QTest::newRow("running") << 2 << 4 << 2 << "Playing" << true;
        QTest::newRow("paused") << 1 << 4 << 1 << "Paused" << true;
        QTest::newRow("ended") << 0 << 4 << 2 << "Stopped" << true;
        // The next file of the playlist on its way, to be started when ready.
        QTest::newRow("next file loading") << 0 << 1 << 2 << "Playing" << false;
        QTest::newRow("loading, no play wanted") << 0 << 1 << 1 << "Stopped" << false;
        QTest::newRow("failed") << 0 << 0 << 2 << "Stopped" << false;
    }
    void playbackStatus()
    {
        QFETCH(int, play);
        QFETCH(int, ready);
        QFETCH(int, filestate);
        QFETCH(QString, status);
        QFETCH(bool, canPlay);
        QVERIFY(offer());
        player->play = play;
        player->ready = ready;
        window->filestate = qint16(filestate);
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")), QVariant(status));
        QCOMPARE(property(kPlayer, QStringLiteral("CanPlay")), QVariant(canPlay));
        QCOMPARE(property(kPlayer, QStringLiteral("CanPause")), QVariant(canPlay));
    }

    void canGo_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("previous");
        QTest::newRow("no playlist yet") << -1 << -1 << false << false;
        QTest::newRow("empty") << 0 << -1 << false << false;
        QTest::newRow("one file") << 1 << 0 << false << false;
        QTest::newRow("first of three") << 3 << 0 << true << false;
        QTest::newRow("second of three") << 3 << 1 << true << true;
        QTest::newRow("last of three") << 3 << 2 << false << true;
    }
    void canGo()
    {
        QFETCH(int, n);
        QFETCH(int, current);
        QFETCH(bool, next);
        QFETCH(bool, previous);
        QVERIFY(offer());
        if (n >= 0)
            fillPlaylist(n, current);
        QCOMPARE(property(kPlayer, QStringLiteral("CanGoNext")), QVariant(next));
        QCOMPARE(property(kPlayer, QStringLiteral("CanGoPrevious")), QVariant(previous));
        // Asking makes no playlist dialog.
        QCOMPARE(window->existingPlaylist() != nullptr, n >= 0);
    }

    // The file's name as the caption shows it, its URL with every byte
    // beyond the plain ones percent-encoded, its length once known, and a
    // track id of its own for every file opened, the same one again too.
    void metadata()
    {
        QVERIFY(offer());
        QCOMPARE(trackId(metadataNow()),
                 QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        QVERIFY(!metadataNow().contains(QStringLiteral("xesam:title")));

        player->setMediaPath(QStringLiteral("c:\\Videos\\my clip #1 \u00e9%.avi"));
        player->becomeReady(MediaPlayer::Loading);
        QVariantMap map = metadataNow();
        QCOMPARE(map.value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("my clip #1 \u00e9%.avi"));
        QCOMPARE(map.value(QStringLiteral("xesam:url")).toString(),
                 QStringLiteral("file://") +
                     QString::fromLatin1(
                         QFile::encodeName(qEnvironmentVariable("HOME")).toPercentEncoding("/")) +
                     QStringLiteral("/Videos/my%20clip%20%231%20%C3%A9%25.avi"));
        QVERIFY(!map.contains(QStringLiteral("mpris:length")));
        const QString first = trackId(map);
        QVERIFY2(first.startsWith(QStringLiteral("/org/example/vexlorin/track/")),
                 qPrintable(first));

        player->length = 12.5;
        player->becomeReady(MediaPlayer::Complete);
        map = metadataNow();
        QCOMPARE(map.value(QStringLiteral("mpris:length")), QVariant(qlonglong(12500000)));
        QCOMPARE(trackId(map), first);

        player->setMediaPath(QStringLiteral("c:\\Videos\\other.avi"));
        player->becomeReady(MediaPlayer::Loading);
        const QString second = trackId(metadataNow());
        QVERIFY(second != first);
        player->setMediaPath(QStringLiteral("c:\\Videos\\other.avi"));
        player->becomeReady(MediaPlayer::Complete);
        player->becomeReady(MediaPlayer::Loading);
        QVERIFY(trackId(metadataNow()) != second);
    }

    // The panel's volume slider: the bus's linear gain taken as the program's
    // level (clamped; NaN ignored), announced, and the menu's steps go on
    // from there.
    void volumeFromTheBus_data()
    {
        QTest::addColumn<double>("written");
        QTest::addColumn<int>("level");   // the player's, hundredths of a dB
        QTest::addColumn<double>("gain"); // the level announced: 10^(dB / 20)
        QTest::addColumn<int>("afterUp");
        QTest::addColumn<double>("gainAfterUp");
        QTest::addColumn<int>("afterDown");
        const double inf = std::numeric_limits<double>::infinity();
        // -97.5 dB, one step up from silence.
        const double aboveSilence = 1.333521432163324e-05;
        QTest::newRow("half") << 0.5 << -602 << 0.5000345349769785 << -352 << 0.6668067692136221
                              << -852;
        QTest::newRow("silent") << 0.0 << -10000 << 0.0 << -9750 << aboveSilence << -10000;
        QTest::newRow("full") << 1.0 << 0 << 1.0 << 0 << 1.0 << -250;
        QTest::newRow("below silent") << -1.0 << -10000 << 0.0 << -9750 << aboveSilence << -10000;
        QTest::newRow("above full") << 2.0 << 0 << 1.0 << 0 << 1.0 << -250;
        QTest::newRow("a hair above silent")
            << 1e-9 << -10000 << 0.0 << -9750 << aboveSilence << -10000;
        QTest::newRow("not a number: ignored")
            << std::numeric_limits<double>::quiet_NaN() << -2500 << 0.05623413251903491 << -2250
            << 0.07498942093324558 << -2750;
        QTest::newRow("infinite") << inf << 0 << 1.0 << 0 << 1.0 << -250;
        QTest::newRow("minus infinite") << -inf << -10000 << 0.0 << -9750 << aboveSilence << -10000;
    }
    void volumeFromTheBus()
    {
        QFETCH(double, written);
        QFETCH(int, level);
        QFETCH(double, gain);
        QFETCH(int, afterUp);
        QFETCH(double, gainAfterUp);
        QFETCH(int, afterDown);
        QVERIFY(offer(new MpvPlayer));
        window->ActiveMovie1->setVolume(-2500);
        ChangeRecorder recorder;
        QVERIFY(record(recorder));
        QCOMPARE(setProperty(QStringLiteral("Volume"), written).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(window->ActiveMovie1->volume(), level);
        QCOMPARE(property(kPlayer, QStringLiteral("Volume")), QVariant(gain));
        // Announced even where nothing changed: the slider goes back.
        QTRY_COMPARE(recorder.valuesOf(QStringLiteral("Volume")), QVariantList{gain});
        window->VolumeUp->trigger();
        QCOMPARE(window->ActiveMovie1->volume(), afterUp);
        QTRY_COMPARE(recorder.valuesOf(QStringLiteral("Volume")).constLast(),
                     QVariant(gainAfterUp));
        window->ActiveMovie1->setVolume(level);
        window->VolumeDown->trigger();
        QCOMPARE(window->ActiveMovie1->volume(), afterDown);
    }

    // While the playlist dialog is up the window takes no command, and the
    // slider is told the volume it still has.
    void volumeWhileTheDialogIsUp()
    {
        QVERIFY(offer());
        player->vol = -1000;
        window->show();
        window->Selection->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(window->selectionDialog()));
        ChangeRecorder recorder;
        QVERIFY(record(recorder));
        QCOMPARE(setProperty(QStringLiteral("Volume"), 1.0).type(), QDBusMessage::ReplyMessage);
        // -10 dB.
        QTRY_COMPARE(recorder.valuesOf(QStringLiteral("Volume")),
                     QVariantList{0.31622776601683794});
        QCOMPARE(player->vol, -1000);
        window->selectionDialog()->hide();
    }

    // Rate is 1.0 and stays so; 0 pauses, as MPRIS 2 asks.
    void rate()
    {
        QVERIFY(offer());
        player->play = 2;
        player->ready = 4;
        QCOMPARE(setProperty(QStringLiteral("Rate"), 2.0).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(property(kPlayer, QStringLiteral("Rate")), QVariant(1.0));
        QCOMPARE(player->calls, QStringList{});
        QCOMPARE(setProperty(QStringLiteral("Rate"), 0.0).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(player->calls, QStringList{"pause"});
        QCOMPARE(property(kPlayer, QStringLiteral("MinimumRate")), QVariant(1.0));
        QCOMPARE(property(kPlayer, QStringLiteral("MaximumRate")), QVariant(1.0));
    }

    // The panel's position slider on the real engine: Seek and SetPosition
    // move the picture as the seek bar does, the bar follows unless a press
    // on it waits for its change, and Seeked tells where the movie landed.
    void seekFromTheBus_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("seconds");  // the argument
        QTest::addColumn<bool>("otherTrack"); // SetPosition with a stale id
        QTest::addColumn<bool>("pressed");    // the seek bar pressed, no change yet
        QTest::addColumn<double>("landed");   // -1: no seek
        QTest::newRow("Seek forward") << "Seek" << 3.0 << false << false << 5.0;
        QTest::newRow("Seek back") << "Seek" << -1.25 << false << false << 0.75;
        QTest::newRow("Seek before the start") << "Seek" << -5.0 << false << false << 0.0;
        QTest::newRow("Seek past the end") << "Seek" << 60.0 << false << false << kTheEnd;
        QTest::newRow("Seek, the bar pressed") << "Seek" << 3.0 << false << true << 5.0;
        QTest::newRow("SetPosition") << "SetPosition" << 7.25 << false << false << 7.25;
        QTest::newRow("SetPosition, another track")
            << "SetPosition" << 7.0 << true << false << -1.0;
        QTest::newRow("SetPosition, negative") << "SetPosition" << -1.0 << false << false << -1.0;
        QTest::newRow("SetPosition, past the end")
            << "SetPosition" << 11.0 << false << false << -1.0;
    }
    void seekFromTheBus()
    {
        QFETCH(QString, method);
        QFETCH(double, seconds);
        QFETCH(bool, otherTrack);
        QFETCH(bool, pressed);
        QFETCH(double, landed);
        QVERIFY(openOnEngine({QStringLiteral("ten.avi")}));
        QCOMPARE(property(kPlayer, QStringLiteral("CanSeek")), QVariant(true));
        MediaPlayer* movie = window->ActiveMovie1;
        if (landed == kTheEnd)
            landed = movie->duration();
        QSignalSpy moved(movie, &MediaPlayer::positionChange);
        window->SeekTo(2.0);
        QVERIFY(moved.wait(testenv::kOpenWait));
        QCOMPARE(window->Slider1->value(), 2);
        if (pressed)
            window->Slider1MouseDown(1, 0, 0, 0);
        SeekRecorder seeked;
        QVERIFY(record(seeked));

        const qlonglong microseconds = qlonglong(std::llround(seconds * 1e6));
        QDBusMessage reply;
        if (method == "Seek") {
            reply = call(kPlayer, method, {microseconds});
        } else {
            const QString track = otherTrack ? QStringLiteral("/org/example/vexlorin/track/0")
                                             : trackId(metadataNow());
            reply =
                call(kPlayer, method, {QVariant::fromValue(QDBusObjectPath(track)), microseconds});
        }
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        if (landed < 0) {
            // Nothing moves; the next jump's Seeked is the seek bar's own.
            window->Slider1MouseDown(1, 0, 0, 0);
            window->Slider1->setValue(4);
            QTRY_COMPARE(seeked.positions, QList<qlonglong>{4000000});
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(seeked.positions.size(), 1, testenv::kOpenWait);
        QCOMPARE(seeked.positions.first(), qlonglong(std::llround(landed * 1e6)));
        QVERIFY(std::abs(movie->position() - landed) < 0.1);
        // Then the engine's own time (at the end: the last picture's).
        QVERIFY(std::abs(property(kPlayer, QStringLiteral("Position")).toLongLong() -
                         landed * 1e6) < 1e5);
        QCOMPARE(window->Slider1->value(), pressed ? 2 : int(std::lround(landed)));
        QCOMPARE(window->click, qint16(pressed ? 1 : 0));
    }

    void seekPastTheEndGoesToTheNext_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("paused") << false;
        QTest::newRow("playing") << true;
    }

    // Seek past the end of the movie, with a file after it: the next file
    // opens, as Next opens it, and runs only when the movie ran.
    void seekPastTheEndGoesToTheNext()
    {
        QFETCH(bool, playing);
        QVERIFY(openOnEngine({QStringLiteral("minute.avi"), QStringLiteral("ten.avi")}));
        MediaPlayer* movie = window->ActiveMovie1;
        window->PlayPause->trigger();
        QTRY_COMPARE(movie->playState(), MediaPlayer::Running);
        if (!playing) {
            window->PlayPause->trigger();
            QTRY_COMPARE(movie->playState(), MediaPlayer::Paused);
        }
        QCOMPARE(call(kPlayer, QStringLiteral("Seek"), {qlonglong(70000000)}).type(),
                 QDBusMessage::ReplyMessage);
        QTRY_COMPARE(movie->mediaPath(), testenv::fixturePath(QStringLiteral("ten.avi")));
        QTRY_COMPARE_WITH_TIMEOUT(movie->readyState(), MediaPlayer::Complete, testenv::kOpenWait);
        QTRY_COMPARE(movie->playState(), playing ? MediaPlayer::Running : MediaPlayer::Stopped);
        QCOMPARE(window->playlist()->currentIndex(), 1);
    }

    // 10,000 reads of Metadata in a burst: each answered, and afterwards
    // what the desktop is told agrees with what the window shows.
    void burstOfReads()
    {
        QVERIFY(openOnEngine({QStringLiteral("ten.avi")}));
        window->PlayPause->trigger();
        QVERIFY(burst(10000, [](int k) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                Mpris::kServiceName, Mpris::kObjectPath, kProperties, QStringLiteral("Get"));
            get << kPlayer << (k % 2 ? QStringLiteral("Metadata") : QStringLiteral("Position"));
            return get;
        }));
        checkAgreement();
        QCOMPARE(window->ActiveMovie1->playState(), MediaPlayer::Running);
    }

    // 10,000 commands in a burst, as keys pressed faster than files open:
    // each answered, and the window settles on a file of the playlist,
    // ready and named, with no error, the status and the picture agreeing.
    void burstOfCommands_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("three files") << QStringList{"ten.avi", "clip.mov", "pattern.avi"};
        // Next and Previous do nothing: every command reaches the engine.
        QTest::newRow("one file") << QStringList{"ten.avi"};
    }
    void burstOfCommands()
    {
        QFETCH(QStringList, files);
        QVERIFY(openOnEngine(files));
        const QStringList methods{"Next", "Previous", "PlayPause", "Stop", "Play"};
        std::mt19937 random(20261217);
        QVERIFY(burst(10000, [&](int) {
            return QDBusMessage::createMethodCall(Mpris::kServiceName, Mpris::kObjectPath, kPlayer,
                                                  methods.at(int(random() % 5)));
        }));
        checkAgreement();
        QVERIFY2(!window->windowTitle().startsWith(QStringLiteral("File Error")),
                 qPrintable(window->windowTitle()));
    }

    // On the real engine, as the desktop sees it: the playlist's first
    // file, played and paused through the bus, Next to the second; each
    // change announced once it happens.
    void propertiesChangedWhilePlaying()
    {
        QVERIFY(offer(new MpvPlayer));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ChangeRecorder recorder;
        QVERIFY(record(recorder));
        window->playlist()->addPath(testenv::fixturePath(QStringLiteral("clip.avi")));
        window->playlist()->addPath(testenv::fixturePath(QStringLiteral("clip.mov")));
        QTRY_COMPARE(recorder.valuesOf(QStringLiteral("CanGoNext")), QVariantList{true});
        window->playlist()->select(0);
        window->ActiveMovie1->setMediaPath(window->playlist()->itemText(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.valuesOf(QStringLiteral("CanPlay")), QVariantList{true},
                                  testenv::kOpenWait);
        const QVariantMap opened =
            recorder.valuesOf(QStringLiteral("Metadata")).constLast().toMap();
        QCOMPARE(opened.value(QStringLiteral("xesam:title")), QVariant(QStringLiteral("clip.avi")));
        QCOMPARE(opened.value(QStringLiteral("mpris:length")).toLongLong() / 100000, 20);
        recorder.changes.clear();

        QCOMPARE(call(kPlayer, QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(recorder.valuesOf(QStringLiteral("PlaybackStatus")),
                     QVariantList{QStringLiteral("Playing")});
        QCOMPARE(window->ActiveMovie1->playState(), MediaPlayer::Running);
        QCOMPARE(call(kPlayer, QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(recorder.valuesOf(QStringLiteral("PlaybackStatus")),
                     (QVariantList{QStringLiteral("Playing"), QStringLiteral("Paused")}));
        QCOMPARE(window->ActiveMovie1->playState(), MediaPlayer::Paused);
        // The window's own command is announced the same way.
        window->PlayPause->trigger();
        QTRY_COMPARE(recorder.valuesOf(QStringLiteral("PlaybackStatus")).size(), 3);
        QCOMPARE(recorder.valuesOf(QStringLiteral("PlaybackStatus")).constLast(),
                 QVariant(QStringLiteral("Playing")));
        recorder.changes.clear();

        QCOMPARE(call(kPlayer, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(recorder.valuesOf(QStringLiteral("CanGoPrevious")), QVariantList{true});
        QCOMPARE(recorder.valuesOf(QStringLiteral("CanGoNext")), QVariantList{false});
        QTRY_VERIFY(!recorder.valuesOf(QStringLiteral("Metadata")).isEmpty());
        QCOMPARE(recorder.valuesOf(QStringLiteral("Metadata"))
                     .constFirst()
                     .toMap()
                     .value(QStringLiteral("xesam:title")),
                 QVariant(QStringLiteral("clip.mov")));
    }
};

VEXLORIN_TEST_MAIN_ON_PRIVATE_BUS(TestMpris)
#include "test_mpris.moc"
