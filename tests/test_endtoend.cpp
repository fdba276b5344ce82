// The real program, started as a person starts it, on a desktop with a
// window manager (tests/with-wm runs this), and driven only with real X
// input through xdotool and the window manager's own commands.

#include "fakescreensaver.h"
#include "fakeservers.h"
#include "privatebus.h"
#include "soundserver.h"
#include "testmain.h"
#include "xidle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kStartWait = 15000;  // ms for the program's window to show
constexpr int kActionWait = 10000; // ms for an answer to a key
constexpr int kExitWait = 10000;   // ms for the program to end once closed

// Runs a command to its end; its standard output, trimmed.
QString run(const QString& program, const QStringList& args, int timeoutMs = kActionWait)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& args, int timeoutMs = kActionWait)
{
    return run(QStringLiteral("xdotool"), args, timeoutMs);
}

// Real key presses and releases (XTEST), to whichever window has the focus.
void keys(const QString& sequence)
{
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")};
    args += sequence.split(QLatin1Char(' '));
    xdotool(args);
    QTest::qWait(150);
}

// Where a window's inside begins on the screen.
QPoint windowOrigin(const QString& id)
{
    const QString shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    const auto value = [&](const QString& key) {
        return QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(key),
                                  QRegularExpression::MultilineOption)
            .match(shell)
            .captured(1)
            .toInt();
    };
    return QPoint(value(QStringLiteral("X")), value(QStringLiteral("Y")));
}

QString activeWindow()
{
    return xdotool({QStringLiteral("getactivewindow")});
}

// A window the window manager manages (wmctrl -l -p -G).
struct ClientWindow {
    QString id; // decimal, as xdotool prints it
    qint64 pid = 0;
    QRect geometry;
    QString title;
};

QList<ClientWindow> clientWindows()
{
    QList<ClientWindow> windows;
    const QString listing = run(QStringLiteral("wmctrl"),
                                {QStringLiteral("-l"), QStringLiteral("-p"), QStringLiteral("-G")});
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 8)
            continue;
        ClientWindow w;
        w.id = QString::number(f[0].toULongLong(nullptr, 16));
        w.pid = f[2].toLongLong();
        w.geometry = QRect(f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt());
        w.title = f.mid(8).join(QLatin1Char(' '));
        windows << w;
    }
    return windows;
}

// The program, in a home, configuration, cache and runtime folder of its
// own; the movies go to the folder the playlist dialog opens at
// (c:\movies).
class Program {
public:
    Program()
    {
        QDir(m_sandbox.home()).mkpath(QStringLiteral("movies"));
        QDir(m_sandbox.config()).mkpath(QStringLiteral("Vexlorin"));
        writeSettings(QStringLiteral("[Settings]\nLastDir=c:\\\\movies\n"));
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QString movies() const { return m_sandbox.home() + QStringLiteral("/movies/"); }
    QString cacheFolder() const { return m_sandbox.cache(); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString settingsFile() const
    {
        return m_sandbox.config() + QStringLiteral("/Vexlorin/Vexlorin.conf");
    }
    void writeSettings(const QString& text)
    {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    QString settings() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool addMovie(const QString& fixture, const QString& as)
    {
        return QFile::copy(testenv::fixture(fixture), movies() + as);
    }

    // Starts the program as a desktop would; true once its main window shows.
    bool start(const QStringList& args = {}, bool withRuntimeDir = true)
    {
        if (!launch(args, withRuntimeDir))
            return false;
        mainWindow = findWindow(QStringLiteral("^Vexlorin$"));
        return !mainWindow.isEmpty() && activate(mainWindow);
    }

    // Starts the program as a desktop would; true once the process runs.
    bool launch(const QStringList& args = {}, bool withRuntimeDir = true)
    {
        QProcessEnvironment env = testenv::programEnvironment(m_sandbox);
        if (withRuntimeDir)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_sandbox.runtime());
        else
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(extraEnvironment);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_sandbox.path());
        // VEXLORIN_PROGRAM lets the suite be pointed at another build.
        const QString binary = qEnvironmentVariableIsEmpty("VEXLORIN_PROGRAM")
                                   ? QStringLiteral(VEXLORIN_BINARY)
                                   : qEnvironmentVariable("VEXLORIN_PROGRAM");
        m_process.start(binary, args);
        return m_process.waitForStarted();
    }

    // A window of the program whose title matches, or empty.
    QString findWindow(const QString& title, int timeoutMs = kStartWait) const
    {
        QElapsedTimer clock;
        clock.start();
        const QRegularExpression pattern(title);
        do {
            for (const ClientWindow& w : clientWindows()) {
                if (w.pid == m_process.processId() && pattern.match(w.title).hasMatch())
                    return w.id;
            }
            QTest::qWait(100);
        } while (clock.elapsed() < timeoutMs);
        return {};
    }

    // The full-screen picture: the program's visible window covering the
    // screen.
    QString fullScreenWindow(int timeoutMs = kActionWait) const
    {
        QElapsedTimer clock;
        clock.start();
        do {
            for (const ClientWindow& w : clientWindows()) {
                if (w.pid == m_process.processId() && w.geometry.size() == QSize(1920, 1080))
                    return w.id;
            }
            QTest::qWait(100);
        } while (clock.elapsed() < timeoutMs);
        return {};
    }

    static bool activate(const QString& id)
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        return QTest::qWaitFor([&] { return activeWindow() == id; }, kActionWait);
    }

    QString caption() const { return xdotool({QStringLiteral("getwindowname"), mainWindow}); }
    bool waitForCaption(const QString& expected, int timeoutMs = kActionWait) const
    {
        return QTest::qWaitFor([&] { return caption() == expected; }, timeoutMs);
    }
    bool waitForCaption(const QRegularExpression& expected, int timeoutMs = kActionWait) const
    {
        return QTest::qWaitFor([&] { return expected.match(caption()).hasMatch(); }, timeoutMs);
    }

    // File > Selection List..., All Files >>>, OK: the first movie of the
    // folder opens.
    template <typename Caption> bool openFolder(const Caption& firstCaption)
    {
        keys(QStringLiteral("alt+f s"));
        const QString dialog = findWindow(QStringLiteral("^Select Files to be played$"));
        if (dialog.isEmpty() || !activate(dialog))
            return false;
        // The focus starts on OK; Tab goes to the playlist, "File >", then
        // "All Files >>>".
        keys(QStringLiteral("Tab Tab Tab space shift+Tab shift+Tab shift+Tab space"));
        return waitForCaption(firstCaption);
    }

    bool waitForExit(int timeoutMs = kExitWait)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }
    QString standardError() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    qint64 pid() const { return m_process.processId(); }

    QString mainWindow;
    // Set before start(): more of the environment the program starts in.
    QProcessEnvironment extraEnvironment;

private:
    testenv::Sandbox m_sandbox;
    QProcess m_process;
};

// The window manager's view of a window: "Normal" or "Iconic".
QString windowState(const QString& id)
{
    const QString state =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")});
    const auto match = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(state);
    return match.hasMatch() ? match.captured(1) : state;
}

// The Motif hints a window asks the window manager for, as xprop prints them.
QString motifHints(const QString& id)
{
    const QString hints = run(QStringLiteral("xprop"),
                              {QStringLiteral("-id"), id, QStringLiteral("_MOTIF_WM_HINTS")});
    return hints.mid(hints.indexOf(QLatin1Char('=')) + 1).trimmed();
}

// The shared objects mapped into a process.
QStringList mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            libraries << QString::fromLocal8Bit(line.mid(slash));
    }
    libraries.removeDuplicates();
    return libraries;
}

// Pixels of the test pattern's yellow bars on the whole screen.
int yellowOnScreen()
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
    int yellow = 0;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            yellow += qRed(line[x]) > 200 && qGreen(line[x]) > 200 && qBlue(line[x]) < 60;
    }
    return yellow;
}

// The whole screen as it shows now.
QImage screenNow()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// True once the screen shows something other than `before`: a movie that
// plays changes it with every frame.
bool screenChangesFrom(const QImage& before, int timeoutMs = kActionWait)
{
    return QTest::qWaitFor([&] { return screenNow() != before; }, timeoutMs);
}

int processCount(const QString& name)
{
    return run(QStringLiteral("pgrep"), {QStringLiteral("-c"), QStringLiteral("-x"), name}).toInt();
}

// Where a managed window's frame (the window manager's parent of it)
// stands, and its size, polled on a thread of its own as fast as the X
// server answers: each change seen, in order.
class FrameWatch {
public:
    struct Seen {
        QPoint position;
        QSize size;
    };

    explicit FrameWatch(const QString& clientId)
        : m_thread([this, client = clientId.toUInt()] { watch(client); })
    {}
    ~FrameWatch() { stop(); }

    // Every change seen so far.
    QList<Seen> seen()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    QSize size()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen.isEmpty() ? QSize() : m_seen.last().size;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void watch(xcb_window_t client)
    {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        xcb_query_tree_reply_t* tree =
            xcb_connection_has_error(connection)
                ? nullptr
                : xcb_query_tree_reply(connection, xcb_query_tree(connection, client), nullptr);
        const xcb_window_t frame = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
        free(tree);
        while (frame != XCB_WINDOW_NONE && !m_stop) {
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr);
            if (!geometry)
                break;
            const Seen now{QPoint(geometry->x, geometry->y),
                           QSize(geometry->width, geometry->height)};
            free(geometry);
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_seen.isEmpty() || m_seen.last().position != now.position ||
                m_seen.last().size != now.size)
                m_seen.append(now);
        }
        xcb_disconnect(connection);
    }

    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QList<Seen> m_seen; // under m_mutex
    std::thread m_thread;
};

// A private session bus with the test's own screensaver service on it,
// offered on a connection of the test's own.
class ScreenSaverBus {
public:
    explicit ScreenSaverBus(QObject* screenSaver)
        : bus(m_dir.path()),
          m_service(QDBusConnection::connectToBus(address(), QLatin1String(kConnection)))
    {
        m_offered = m_service.isConnected() &&
                    m_service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                             screenSaver, QDBusConnection::ExportAllSlots) &&
                    m_service.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    ~ScreenSaverBus() { QDBusConnection::disconnectFromBus(QLatin1String(kConnection)); }
    ScreenSaverBus(const ScreenSaverBus&) = delete;
    ScreenSaverBus& operator=(const ScreenSaverBus&) = delete;

    // The bus runs and the service is on it.
    bool isReady() const { return !bus.address().isEmpty() && m_offered; }
    QString address() const { return QString::fromLatin1(bus.address()); }

private:
    static constexpr const char* kConnection = "screensaver";
    QTemporaryDir m_dir;

public:
    testenv::PrivateBus bus;

private:
    QDBusConnection m_service;
    bool m_offered = false;
};

} // namespace

enum class CloseBy {
    MenuExit,         // File > Exit in the main window
    AltF4Main,        // the window manager's key, on the main window
    ManagerCloseMain, // the window manager's close command (its title bar button)
    AltF4FullScreen,  // the window manager's key, on the full-screen picture
    ManagerCloseFullScreen,
};
Q_DECLARE_METATYPE(CloseBy)
Q_DECLARE_METATYPE(testenv::FakeServer::Mode)

// What happens to the sound server while a movie plays.
enum class SoundTrouble {
    Restarted,              // killed, and started again on the same socket
    RestartedWhilePaused,   // the same, while the movie is paused
    StartedAfterTheProgram, // none at the program's start
    AnswersAgain,           // stopped answering (frozen), then went on
};
Q_DECLARE_METATYPE(SoundTrouble)

class TestEndToEnd : public QObject {
    Q_OBJECT

    // The program started on ten.avi, as a person goes on: Play > Play/Pause
    // plays the movie on screen, File > Exit ends the program with status 0,
    // and stderr holds `said` and nothing else.
    void playsThenExits(Program& program, const QString& said)
    {
        QVERIFY(program.openFolder(QStringLiteral("ten.avi - Vexlorin")));
        keys(QStringLiteral("alt+p p")); // Play > Play/Pause
        QTRY_VERIFY_WITH_TIMEOUT(yellowOnScreen() > 2000, kActionWait);
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after File > Exit");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.standardError(), said);
    }

    // The program, with `server` as its sound server and copies of
    // `fixture` as `names` in its movie folder, started; the folder opened
    // through the menus and its first movie run (F5). False at the first
    // step that failed.
    static bool startPlaying(Program& program, const testenv::SoundServer& server,
                             const QString& fixture, const QStringList& names)
    {
        program.extraEnvironment.insert(QStringLiteral("PULSE_SERVER"), server.address());
        for (const QString& name : names) {
            if (!program.addMovie(fixture, name))
                return false;
        }
        if (!program.start() || !program.openFolder(names.first() + QStringLiteral(" - Vexlorin")))
            return false;
        keys(QStringLiteral("F5"));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!run(QStringLiteral("xprop"),
                      {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                      .contains(QStringLiteral("not found")),
                 "needs a window manager: run under tests/with-wm");
    }

    void closingEndsTheProgram_data()
    {
        QTest::addColumn<CloseBy>("how");
        QTest::newRow("File > Exit") << CloseBy::MenuExit;
        QTest::newRow("Alt+F4 on the main window") << CloseBy::AltF4Main;
        QTest::newRow("manager's close on the main window") << CloseBy::ManagerCloseMain;
        QTest::newRow("Alt+F4 on the full-screen picture") << CloseBy::AltF4FullScreen;
        QTest::newRow("manager's close on the full-screen picture")
            << CloseBy::ManagerCloseFullScreen;
    }

    // Playing full screen, then closed by any of a person's ways: the
    // program ends, and the position is saved.
    void closingEndsTheProgram()
    {
        QFETCH(CloseBy, how);
        Program program;
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("ten.avi")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("ten.avi - Vexlorin")));
        keys(QStringLiteral("F5 shift+Return"));
        const QString screen = program.fullScreenWindow();
        QVERIFY(!screen.isEmpty());

        switch (how) {
        case CloseBy::MenuExit:
        case CloseBy::AltF4Main:
        case CloseBy::ManagerCloseMain:
            // Back to the main window, as a person does: Alt+Tab.
            keys(QStringLiteral("alt+Tab"));
            QVERIFY(
                QTest::qWaitFor([&] { return activeWindow() == program.mainWindow; }, kActionWait));
            break;
        default:
            QVERIFY(Program::activate(screen));
            break;
        }
        switch (how) {
        case CloseBy::MenuExit:
            keys(QStringLiteral("alt+f e"));
            break;
        case CloseBy::AltF4Main:
        case CloseBy::AltF4FullScreen:
            keys(QStringLiteral("alt+F4"));
            break;
        case CloseBy::ManagerCloseMain:
            run(QStringLiteral("wmctrl"),
                {QStringLiteral("-i"), QStringLiteral("-c"), program.mainWindow});
            break;
        case CloseBy::ManagerCloseFullScreen:
            run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), screen});
            break;
        }
        QVERIFY2(program.waitForExit(), "the program still runs after its window closed");
        const QString saved = program.settings();
        QVERIFY2(saved.contains(QStringLiteral("Top=")) && saved.contains(QStringLiteral("Left=")),
                 qPrintable(saved));
    }

    void leavingFullScreenByThePlayersKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Esc") << "Escape";
        // xdotool releases Alt before Enter, as people often do.
        QTest::newRow("Alt+Enter") << "alt+Return";
    }

    // The picture returns by the player's own key while the next movie
    // plays: the window follows (fitted, captioned), and Shift+Enter goes
    // full screen again.
    void leavingFullScreenByThePlayersKey()
    {
        QFETCH(QString, key);
        Program program;
        QVERIFY(program.addMovie(QStringLiteral("part1.avi"), QStringLiteral("a.avi")));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("b.avi")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("a.avi - Vexlorin")));
        keys(QStringLiteral("F5 shift+Return"));
        QVERIFY(!program.fullScreenWindow().isEmpty());
        QTest::qWait(2500); // a.avi (1 s) ends, b.avi opens and plays full screen
        // Next returned the picture and the fitting took it full screen again,
        // in a new window.
        const QString screen = program.fullScreenWindow();
        QVERIFY(!screen.isEmpty());
        QVERIFY(Program::activate(screen));
        keys(key);
        QVERIFY(program.waitForCaption(QStringLiteral("b.avi - Vexlorin")));
        QVERIFY(
            QTest::qWaitFor([&] { return program.fullScreenWindow(0).isEmpty(); }, kActionWait));
        QVERIFY(Program::activate(program.mainWindow));
        keys(QStringLiteral("shift+Return"));
        QVERIFY2(!program.fullScreenWindow().isEmpty(), "Shift+Enter no longer goes full screen");
        keys(QStringLiteral("Escape"));
        QVERIFY(
            QTest::qWaitFor([&] { return program.fullScreenWindow(0).isEmpty(); }, kActionWait));
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
    }

    // Alt+Tab raises the main window over the full-screen picture; Alt+Enter
    // typed there (Alt held while Enter goes down and up) brings the picture
    // back into the window, as it does on the picture, and Shift+Enter goes
    // full screen again.
    void altEnterOnTheMainWindowOverTheFullScreenPicture()
    {
        Program program;
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("ten.avi")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("ten.avi - Vexlorin")));
        keys(QStringLiteral("F5 shift+Return"));
        QVERIFY(!program.fullScreenWindow().isEmpty());
        keys(QStringLiteral("alt+Tab"));
        QVERIFY(QTest::qWaitFor([&] { return activeWindow() == program.mainWindow; }, kActionWait));
        xdotool({QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("key"),
                 QStringLiteral("Return"), QStringLiteral("keyup"), QStringLiteral("alt")});
        QVERIFY2(
            QTest::qWaitFor([&] { return program.fullScreenWindow(0).isEmpty(); }, kActionWait),
            "the picture stays full screen");
        QVERIFY(program.waitForCaption(QStringLiteral("ten.avi - Vexlorin")));
        QVERIFY(Program::activate(program.mainWindow));
        keys(QStringLiteral("shift+Return"));
        QVERIFY2(!program.fullScreenWindow().isEmpty(), "Shift+Enter no longer goes full screen");
        keys(QStringLiteral("Escape"));
        QVERIFY(
            QTest::qWaitFor([&] { return program.fullScreenWindow(0).isEmpty(); }, kActionWait));
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
    }

    void dialogFrames_data()
    {
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hints");
        QTest::addColumn<bool>("closes");
        // Flags (functions, decorations); functions: move; decorations:
        // border and title.
        QTest::newRow("playlist dialog: title only") << "alt+f s"
                                                     << "^Select Files to be played$"
                                                     << "0x3, 0x4, 0xa, 0x0, 0x0" << false;
        // Also closing, and the window menu with the close button.
        QTest::newRow("About box: title and close") << "alt+h a"
                                                    << "^About Vexlorin$"
                                                    << "0x3, 0x24, 0x1a, 0x0, 0x0" << true;
    }

    // The dialogs ask the window manager for their frame exactly; where it
    // minimises a modal dialog anyway, the dialog and the main window come
    // back; the playlist dialog cannot be closed but by OK.
    void dialogFrames()
    {
        QFETCH(QString, opening);
        QFETCH(QString, title);
        QFETCH(QString, hints);
        QFETCH(bool, closes);
        Program program;
        QVERIFY(program.start());
        keys(opening);
        const QString dialog = program.findWindow(title);
        QVERIFY(!dialog.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(motifHints(dialog), hints, kActionWait);

        xdotool({QStringLiteral("windowminimize"), dialog});
        QTRY_COMPARE_WITH_TIMEOUT(windowState(dialog), QString("Normal"), kActionWait);
        QTRY_COMPARE_WITH_TIMEOUT(windowState(program.mainWindow), QString("Normal"), kActionWait);

        run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), dialog});
        if (closes) {
            QVERIFY(QTest::qWaitFor([&] { return program.findWindow(title, 0).isEmpty(); },
                                    kActionWait));
        } else {
            QTest::qWait(500);
            QCOMPARE(windowState(dialog), QString("Normal"));
            QVERIFY(Program::activate(dialog));
            keys(QStringLiteral("space")); // OK, which has the focus
            QVERIFY(QTest::qWaitFor([&] { return program.findWindow(title, 0).isEmpty(); },
                                    kActionWait));
        }
        QVERIFY(Program::activate(program.mainWindow));
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
    }

    // The cache folder on a full file system (Mesa's shader cache writes its
    // index through a memory mapping there): the program plays and ends
    // normally.
    void pictureWithoutAGpu_data()
    {
        QTest::addColumn<bool>("openGlWorks");
        QTest::newRow("OpenGL by a software rasteriser") << true;
        // No EGL vendor library, so no OpenGL of any kind.
        QTest::newRow("no OpenGL at all") << false;
    }
    // Where OpenGL is only software (these tests run on Mesa's llvmpipe) or
    // missing, the movie is converted by the engine on the CPU: it plays,
    // and the program has loaded no OpenGL driver, whose software rasteriser
    // alone costs some 50 MB.
    void pictureWithoutAGpu()
    {
        QFETCH(bool, openGlWorks);
        if (qgetenv("LIBGL_ALWAYS_SOFTWARE") != "1")
            QSKIP("OpenGL here may be a GPU's");
        Program program;
        if (!openGlWorks)
            program.extraEnvironment.insert(QStringLiteral("__EGL_VENDOR_LIBRARY_FILENAMES"),
                                            QStringLiteral("/nonexistent/vendor.json"));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("ten.avi")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("ten.avi - Vexlorin")));
        keys(QStringLiteral("F5"));
        QTRY_VERIFY_WITH_TIMEOUT(yellowOnScreen() > 2000, kActionWait);
        const QStringList libraries = mappedLibraries(program.pid());
        QVERIFY(!libraries.isEmpty());
        for (const QString& library : libraries) {
            QVERIFY2(!library.contains(QLatin1String("_dri.so")) &&
                         !library.contains(QLatin1String("libLLVM")),
                     qPrintable(library));
        }
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.standardError(), QString());
    }

    // A portrait video from a phone (a landscape picture stored with a
    // quarter turn in its track header), opened through the menus: the
    // window fits the upright picture, the picture on the screen is
    // ffmpeg's own upright frame, and it plays, on the picture path this
    // machine takes (software under Xvfb: the path that aborted on such a
    // file).
    void portraitPhoneVideo()
    {
        Program program;
        QVERIFY(program.addMovie(QStringLiteral("turned90.mov"), QStringLiteral("phone.mov")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("phone.mov - Vexlorin")));
        QRect client;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const ClientWindow& w : clientWindows()) {
                    if (w.id == program.mainWindow)
                        client = w.geometry;
                }
                return client.width() == 240;
            },
            kActionWait));
        // The picture, 240 x 320, with the seek bar under it.
        QVERIFY2(client.height() > 320 && client.height() < 360,
                 qPrintable(QString::number(client.height())));
        const QImage reference(testenv::fixture(QStringLiteral("turned90.png")));
        QCOMPARE(reference.size(), QSize(240, 320));
        double quality = 0.0;
        const bool matched = QTest::qWaitFor(
            [&] {
                // The picture at the window's inside, give or take the
                // border pixels the window manager may put around it.
                constexpr int kSlack = 3;
                const QPoint origin = windowOrigin(program.mainWindow);
                const QImage around = QGuiApplication::primaryScreen()
                                          ->grabWindow(0, origin.x() - kSlack, origin.y() - kSlack,
                                                       240 + 2 * kSlack, 320 + 2 * kSlack)
                                          .toImage();
                quality = 0.0;
                for (int dy = 0; dy <= 2 * kSlack; ++dy) {
                    for (int dx = 0; dx <= 2 * kSlack; ++dx) {
                        quality = std::max(quality,
                                           testenv::psnr(around.copy(dx, dy, 240, 320), reference));
                    }
                }
                return quality >= 30;
            },
            kActionWait);
        QVERIFY2(matched, qPrintable(QStringLiteral("PSNR %1 dB").arg(quality)));
        keys(QStringLiteral("F5"));
        QTest::qWait(1500); // plays to its end (1 s)
        QCOMPARE(program.caption(), QStringLiteral("phone.mov - Vexlorin"));
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void fullCacheDisk()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system for the cache needs root");
        Program program;
        QVERIFY(program.addMovie(QStringLiteral("clip.avi"), QStringLiteral("clip.avi")));
        const QString cache = program.cacheFolder();
        QVERIFY(QDir().mkpath(cache));
        QCOMPARE(
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=1m"), QStringLiteral("tmpfs"), cache}),
            0);
        struct Unmount {
            QString path;
            ~Unmount()
            {
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
            }
        } unmount{cache};
        QVERIFY(QDir().mkpath(cache + QStringLiteral("/mesa_shader_cache")));
        QFile filler(cache + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();

        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("clip.avi - Vexlorin")));
        keys(QStringLiteral("F5"));
        QTest::qWait(1000);
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A file whose native name is not UTF-8 (copied from an old system) is
    // listed, added, opened and played; its caption shows replacement
    // characters where the name's bytes are not text.
    void nameThatIsNotUtf8()
    {
        Program program;
        const QByteArray name = QFile::encodeName(program.movies()) + "g-bad\xff.avi";
        {
            QFile source(testenv::fixture(QStringLiteral("clip.avi")));
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray movie = source.readAll();
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, movie.constData(), movie.size()), ssize_t(movie.size()));
            ::close(fd);
        }
        QVERIFY(program.start());
        const QRegularExpression fitted(QStringLiteral("^g-bad.\\.avi - Vexlorin$"));
        QVERIFY2(program.openFolder(fitted), qPrintable(program.caption()));
        keys(QStringLiteral("F5"));
        QTest::qWait(1000);
        QVERIFY2(fitted.match(program.caption()).hasMatch(), qPrintable(program.caption()));
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
    }

    // The program takes no command line, and the toolkit's own options
    // (-geometry, -reverse, ...) are not obeyed either.
    void commandLineIgnored()
    {
        Program program;
        program.writeSettings(QStringLiteral("[Settings]\nTop=1500\nLeft=3000\n"));
        QVERIFY(program.start(
            {QStringLiteral("-geometry"), QStringLiteral("+500+300"), QStringLiteral("-reverse")}));
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
        const QString saved = program.settings();
        QVERIFY2(saved.contains(QStringLiteral("Top=1500")) &&
                     saved.contains(QStringLiteral("Left=3000")),
                 qPrintable(saved));
    }

    // With no session bus, nothing is started on the program's behalf (no
    // bus daemon outliving it), and a normal start and play on a machine
    // with no sound card and no GPU prints nothing.
    void startsNoProcessAndPrintsNothing()
    {
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/dbus-launch")),
                 "dbus-launch (Debian's dbus-x11, a test package) shows the fault");
        const int daemons = processCount(QStringLiteral("dbus-daemon"));
        const int launchers = processCount(QStringLiteral("dbus-launch"));
        Program program;
        QVERIFY(program.addMovie(QStringLiteral("clip.avi"), QStringLiteral("clip.avi")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("clip.avi - Vexlorin")));
        keys(QStringLiteral("F5"));
        QTest::qWait(1500);
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
        QCOMPARE(processCount(QStringLiteral("dbus-launch")), launchers);
        QCOMPARE(processCount(QStringLiteral("dbus-daemon")), daemons);
        QCOMPARE(program.standardError(), QString());
    }

    // A VobSub index saved as a video name, with a FIFO as the subtitle
    // file it names: the engine opens neither, the error shows at once, the
    // next file plays, and Exit ends the program.
    void indexWithFifoBesideIt()
    {
        Program program;
        QFile index(program.movies() + QStringLiteral("clip.avi"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("# VobSub index file, v7 (do not modify this line!)\n"
                    "size: 720x576\nid: en, index: 0\n"
                    "timestamp: 00:00:00:000, filepos: 000000000\n");
        index.close();
        QCOMPARE(::mkfifo(QFile::encodeName(program.movies() + QStringLiteral("clip.sub")), 0600),
                 0);
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("zgood.avi")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("File Error: clip.avi")));
        keys(QStringLiteral("F7"));
        QVERIFY(program.waitForCaption(QStringLiteral("zgood.avi - Vexlorin")));
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after File > Exit");
    }

    void settingsKeptWhenTheyCannotBeSaved_data()
    {
        QTest::addColumn<bool>("fullDisk"); // otherwise a FIFO in place of the settings lock
        QTest::newRow("settings folder on a nearly full disk") << true;
        QTest::newRow("a FIFO as the settings lock") << false;
    }

    // OK in the playlist dialog, then File > Exit at once, while the
    // settings cannot be saved: the program answers and ends, says why, and
    // the settings file is byte for byte as it was.
    void settingsKeptWhenTheyCannotBeSaved()
    {
        QFETCH(bool, fullDisk);
        if (fullDisk && ::geteuid() != 0)
            QSKIP("mounting a small file system for the settings needs root");
        Program program;
        const QString folder = QFileInfo(program.settingsFile()).path();
        struct Unmount {
            QString path;
            ~Unmount()
            {
                if (!path.isEmpty())
                    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
            }
        } unmount;
        if (fullDisk) {
            QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                       {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                        QStringLiteral("-o"), QStringLiteral("size=64k"),
                                        QStringLiteral("tmpfs"), folder}),
                     0);
            unmount.path = folder;
            program.writeSettings(
                QStringLiteral("[Settings]\nLastDir=c:\\\\movies\nTop=1500\nLeft=3000\n"));
            // Full but for one page of 4 KiB: room for the lock, none for a
            // new settings file.
            const QByteArray page(4096, 'x');
            QFile spare(folder + QStringLiteral("/spare"));
            QVERIFY(spare.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            QCOMPARE(spare.write(page), qint64(page.size()));
            spare.close();
            QFile filler(folder + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write(page) == page.size()) {
            }
            filler.close();
            QVERIFY(spare.remove());
        } else {
            const QByteArray lock =
                QFile::encodeName(folder + QStringLiteral("/Vexlorin.conf.lock"));
            QCOMPARE(::mkfifo(lock.constData(), 0600), 0);
        }
        auto contents = [&] {
            QFile file(program.settingsFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        };
        auto files = [&] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot);
        };
        const QByteArray before = contents();
        const QStringList filesBefore = files();

        QVERIFY(program.start());
        keys(QStringLiteral("alt+f s"));
        const QString title = QStringLiteral("^Select Files to be played$");
        const QString dialog = program.findWindow(title);
        QVERIFY(!dialog.isEmpty());
        QVERIFY(Program::activate(dialog));
        keys(QStringLiteral("space")); // OK, which has the focus
        // A second at most for the dialog to go, as a person waits before
        // going on: whether it went shows in whether Exit is obeyed.
        static_cast<void>(
            QTest::qWaitFor([&] { return program.findWindow(title, 0).isEmpty(); }, 1000));
        Program::activate(program.mainWindow);
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after OK and File > Exit");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(contents(), before);
        QCOMPARE(files(), filesBefore);
        const QString said = program.standardError();
        QVERIFY2(said.contains(fullDisk ? QString::fromLocal8Bit(std::strerror(ENOSPC))
                                        : QStringLiteral("lock")),
                 qPrintable(said));
    }

    void hostileBusDoesNotHang_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("server");
        const QString session = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
        QTest::newRow("session bus: never answers") << session << "silent";
        QTest::newRow("session bus: full queue") << session << "full";
        QTest::newRow("session bus: garbage") << session << "garbage";
        QTest::newRow("session bus: authentication accepted, then garbage") << session << "authok";
        QTest::newRow("session bus: rejected for other mechanisms, then nothing")
            << session << "rejected";
        QTest::newRow("session bus: Hello answered, then nothing") << session << "hello";
        QTest::newRow("session bus: answers its first connection only") << session << "first";
        QTest::newRow("session bus: tcp, never answers") << session << "tcp";
        QTest::newRow("session bus: a program that never speaks") << session << "unixexec";
        // Named to the toolkit's accessibility bridge, which connects to it
        // straight away.
        const QString accessibility = QStringLiteral("AT_SPI_BUS_ADDRESS");
        QTest::newRow("accessibility bus: never answers") << accessibility << "silent";
        QTest::newRow("accessibility bus: garbage") << accessibility << "garbage";
    }

    // A bus that takes the connection and then keeps it waiting, in each way
    // a bus can (a stopped daemon, a stale address, someone else's socket, a
    // broken proxy): the program starts, opens and plays a movie through its
    // menus and ends normally, saying once that it goes without the bus.
    void hostileBusDoesNotHang()
    {
        QFETCH(QString, variable);
        QFETCH(QString, server);
        QTemporaryDir dir;
        const QByteArray socket = QFile::encodeName(dir.path()) + "/fake";
        QByteArray address = "unix:path=" + socket;
        // The fake, and what it stands in front of.
        std::unique_ptr<testenv::PrivateBus> real;
        std::unique_ptr<testenv::FakeServer> fake;
        std::unique_ptr<testenv::SilentSocket> silent;
        int listener = -1;
        const auto closeListener = qScopeGuard([&] {
            if (listener >= 0)
                ::close(listener);
        });
        using Mode = testenv::FakeServer::Mode;
        const QMap<QString, Mode> modes{{QStringLiteral("garbage"), Mode::Garbage},
                                        {QStringLiteral("authok"), Mode::AuthOkThenGarbage},
                                        {QStringLiteral("rejected"), Mode::RejectedThenSilent},
                                        {QStringLiteral("hello"), Mode::SilentAfterHello},
                                        {QStringLiteral("first"), Mode::FirstConnectionOnly}};
        if (modes.contains(server)) {
            real = std::make_unique<testenv::PrivateBus>(dir.path());
            QVERIFY2(!real->address().isEmpty(), "dbus-daemon (a test package) did not start");
            fake = std::make_unique<testenv::FakeServer>(testenv::listenUnix(socket, false),
                                                         modes.value(server),
                                                         QFile::encodeName(dir.path()) + "/bus");
            QVERIFY(fake->isListening());
        } else if (server == QLatin1String("silent") || server == QLatin1String("full")) {
            silent = std::make_unique<testenv::SilentSocket>(socket, false,
                                                             server == QLatin1String("full"));
            QVERIFY(silent->isReady());
        } else if (server == QLatin1String("tcp")) {
            int port = 0;
            listener = testenv::listenTcp(&port);
            QVERIFY(listener >= 0);
            address = "tcp:host=127.0.0.1,port=" + QByteArray::number(port);
        } else {
            address = "unixexec:path=/bin/sleep,argv0=sleep,argv1=600";
        }
        const QString bus = variable == QLatin1String("AT_SPI_BUS_ADDRESS")
                                ? QStringLiteral("accessibility")
                                : QStringLiteral("session");
        Program program;
        program.extraEnvironment.insert(variable, QString::fromLocal8Bit(address));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("ten.avi")));
        // Well within the toolkit's own 25 s for a call that gets no answer.
        QVERIFY2(program.start(), "no window");
        playsThenExits(
            program, QStringLiteral("vexlorin: the %1 bus does not answer; going on without it.\n")
                         .arg(bus));
    }

    void hostileDisplayEndsTheStart_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("line");
        const QString xSilent = QStringLiteral(
            "vexlorin: the X display \"%1\" does not answer; start it on a working desktop.\n");
        QTest::newRow("X server stopped") << "stopped" << false << xSilent;
        QTest::newRow("X socket that never answers") << "silent" << false << xSilent;
        QTest::newRow("X socket with a full queue") << "full" << false << xSilent;
        const QString waylandSilent =
            QStringLiteral("vexlorin: the Wayland display \"%1\" does not answer; start it "
                           "on a working desktop.\n");
        QTest::newRow("Wayland socket that never answers") << "silent" << true << waylandSilent;
        QTest::newRow("Wayland socket with a full queue") << "full" << true << waylandSilent;
        QTest::newRow("Wayland socket answering garbage") << "garbage" << true << waylandSilent;
    }

    // The only display there is takes the connection and never answers, or
    // answers garbage: the program ends with status 1 and one line that
    // names the display, instead of waiting for good with no window.
    void hostileDisplayEndsTheStart()
    {
        QFETCH(QString, server);
        QFETCH(bool, wayland);
        QFETCH(QString, line);
        QTemporaryDir dir;
        std::unique_ptr<testenv::SilentSocket> silent;
        std::unique_ptr<testenv::FakeServer> fake;
        QProcess stoppedServer;
        const auto cleanUp = qScopeGuard([&] {
            if (stoppedServer.state() != QProcess::NotRunning) {
                ::kill(pid_t(stoppedServer.processId()), SIGCONT);
                stoppedServer.kill();
                stoppedServer.waitForFinished();
            }
        });
        // An X display number nothing uses: its socket in the abstract
        // namespace, which the X library tries first.
        int number = 600;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
               QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            ++number;
        const QByteArray socket = wayland ? QFile::encodeName(dir.path()) + "/wayland-fake"
                                          : "/tmp/.X11-unix/X" + QByteArray::number(number);
        const QString display =
            wayland ? QFile::decodeName(socket) : QStringLiteral(":%1").arg(number);
        if (server == QLatin1String("stopped")) {
            stoppedServer.start(QStringLiteral("Xvfb"),
                                {display, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            QVERIFY(stoppedServer.waitForStarted());
            // Up once it answers; then stopped, its socket still open.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    QProcess query;
                    query.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), display});
                    return query.waitForFinished(kActionWait) && query.exitCode() == 0;
                },
                kStartWait));
            ::kill(pid_t(stoppedServer.processId()), SIGSTOP);
        } else if (server == QLatin1String("garbage")) {
            fake = std::make_unique<testenv::FakeServer>(testenv::listenUnix(socket, !wayland),
                                                         testenv::FakeServer::Mode::Garbage);
            QVERIFY(fake->isListening());
        } else {
            silent = std::make_unique<testenv::SilentSocket>(socket, !wayland,
                                                             server == QLatin1String("full"));
            QVERIFY(silent->isReady());
        }
        Program program;
        if (wayland) {
            program.extraEnvironment.insert(QStringLiteral("DISPLAY"), QString());
            program.extraEnvironment.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        } else {
            program.extraEnvironment.insert(QStringLiteral("DISPLAY"), display);
        }
        QVERIFY(program.launch());
        QVERIFY2(program.waitForExit(kStartWait), "the program still waits on the display");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(program.standardError(), line.arg(display));
    }

    // The sound server the desktop names takes the connection and never
    // answers (a stopped server, a stale socket): the movie opened through
    // the menus plays on screen, without sound, with one line saying so,
    // and File > Exit ends the program normally.
    void silentSoundServer()
    {
        QTemporaryDir dir;
        const QByteArray socket = QFile::encodeName(dir.path()) + "/pulse";
        testenv::SilentSocket server(socket, false);
        QVERIFY(server.isReady());
        Program program;
        program.extraEnvironment.insert(QStringLiteral("PULSE_SERVER"),
                                        QStringLiteral("unix:") + QFile::decodeName(socket));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("ten.avi")));
        QVERIFY(program.start());
        playsThenExits(program, QStringLiteral("vexlorin: the sound server does not answer; "
                                               "playing without sound.\n"));
    }

    void windowHoldsStill_data()
    {
        QTest::addColumn<QString>("placed");       // the settings' Top and Left, twips
        QTest::addColumn<QString>("movie");        // a fixture
        QTest::addColumn<QList<QPoint>>("stands"); // where the frame's corner stands, in order
        QTest::newRow("placed by the settings") << "Top=600\nLeft=7500\n"
                                                << "pattern.avi" << QList<QPoint>{{500, 40}};
        QTest::newRow("at the origin") << ""
                                       << "pattern.avi" << QList<QPoint>{{0, 0}};
        // At 200% the window is wider and taller than the screen: it goes to
        // the screen's corner, in one move.
        QTest::newRow("growing past the screen") << "Top=600\nLeft=7500\n"
                                                 << "large.avi" << QList<QPoint>{{500, 40}, {0, 0}};
    }

    // The window fits itself to a movie opened through the menus, then to
    // each zoom: its frame changes size and moves at most once a fit,
    // straight to its new place, never anywhere else, not for a moment,
    // however often the X server is asked.
    void windowHoldsStill()
    {
        QFETCH(QString, placed);
        QFETCH(QString, movie);
        QFETCH(QList<QPoint>, stands);
        Program program;
        program.writeSettings(QStringLiteral("[Settings]\nLastDir=c:\\\\movies\n") + placed);
        QVERIFY(program.addMovie(movie, QStringLiteral("p.avi")));
        QVERIFY(program.start());
        FrameWatch watch(program.mainWindow);
        QTRY_VERIFY(!watch.seen().isEmpty());
        QSize before = watch.size();
        QVERIFY(program.openFolder(QStringLiteral("p.avi - Vexlorin")));
        QTRY_VERIFY_WITH_TIMEOUT(watch.size() != before, kActionWait);
        keys(QStringLiteral("F5"));
        for (const char* zoom : {"F4", "F3", "F2"}) {
            before = watch.size();
            keys(QLatin1String(zoom));
            QTRY_VERIFY_WITH_TIMEOUT(watch.size() != before, kActionWait);
        }
        watch.stop();
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after File > Exit");
        QList<QPoint> stood;
        for (const FrameWatch::Seen& seen : watch.seen()) {
            if (stood.isEmpty() || stood.last() != seen.position)
                stood << seen.position;
        }
        QCOMPARE(stood, stands);
    }

    void soundComesBack_data()
    {
        QTest::addColumn<SoundTrouble>("trouble");
        QTest::addColumn<QString>("said");
        QTest::newRow("server restarted while playing") << SoundTrouble::Restarted << QString();
        QTest::newRow("server restarted while paused")
            << SoundTrouble::RestartedWhilePaused << QString();
        QTest::newRow("server started after the program")
            << SoundTrouble::StartedAfterTheProgram << QString();
        QTest::newRow("server stopped answering, then answers again")
            << SoundTrouble::AnswersAgain
            << QStringLiteral("vexlorin: the sound server stopped answering; playing on without "
                              "sound.\n");
    }

    // The sound server goes away while a movie opened through the menus
    // plays (or is paused, or was never there), and comes back, as when a
    // person restarts their sound: the movie is heard again where it is
    // (its stream is back on the server) while its picture goes on, and the
    // next movie is heard too.
    void soundComesBack()
    {
        QFETCH(SoundTrouble, trouble);
        QFETCH(QString, said);
        testenv::SoundServer server;
        if (trouble != SoundTrouble::StartedAfterTheProgram)
            QVERIFY2(server.start(), "pulseaudio (a test package) did not start");
        Program program;
        QVERIFY(startPlaying(program, server, QStringLiteral("minute.avi"),
                             {QStringLiteral("a.avi"), QStringLiteral("b.avi")}));
        const QStringList heardA{QStringLiteral("a.avi")};
        if (trouble != SoundTrouble::StartedAfterTheProgram)
            QTRY_COMPARE_WITH_TIMEOUT(server.streamNames(), heardA, kActionWait);

        QString stderrSoFar;
        switch (trouble) {
        case SoundTrouble::Restarted:
            server.kill();
            QVERIFY(server.start());
            break;
        case SoundTrouble::RestartedWhilePaused:
            keys(QStringLiteral("F5"));
            server.kill();
            QVERIFY(server.start());
            keys(QStringLiteral("F5"));
            break;
        case SoundTrouble::StartedAfterTheProgram:
            QVERIFY(server.start());
            break;
        case SoundTrouble::AnswersAgain:
            server.freeze();
            // Until the program has gone on without it.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    stderrSoFar += program.standardError();
                    return !stderrSoFar.isEmpty();
                },
                kActionWait));
            server.thaw();
            break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.streamNames(), heardA, kActionWait);
        QVERIFY2(screenChangesFrom(screenNow()), "the picture stands still");
        QCOMPARE(program.caption(), QStringLiteral("a.avi - Vexlorin"));

        keys(QStringLiteral("F7")); // Play > Next, which goes on playing
        QVERIFY(program.waitForCaption(QStringLiteral("b.avi - Vexlorin")));
        QTRY_COMPARE_WITH_TIMEOUT(server.streamNames(), QStringList{QStringLiteral("b.avi")},
                                  kActionWait);
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after File > Exit");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(stderrSoFar + program.standardError(), said);
    }

    // The sound server is reached over TCP and stops answering mid-play (a
    // hung server, a dead link): the picture goes on within moments, as it
    // does for a local server, with one line on stderr; Next answers, and
    // File > Exit ends the program.
    void tcpSoundServerStops()
    {
        int port = 0;
        const int probe = testenv::listenTcp(&port);
        QVERIFY(probe >= 0);
        ::close(probe);
        testenv::SoundServer server;
        server.listenOnTcp(port);
        QVERIFY2(server.start(), "pulseaudio (a test package) did not start");
        Program program;
        QVERIFY(startPlaying(program, server, QStringLiteral("minute.avi"),
                             {QStringLiteral("a.avi"), QStringLiteral("b.avi")}));
        QTRY_COMPARE_WITH_TIMEOUT(server.streamNames(), QStringList{QStringLiteral("a.avi")},
                                  kActionWait);
        server.freeze();
        // The picture stands still while the engine waits on the server,
        // until the program lets go of it.
        QVERIFY(QTest::qWaitFor(
            [&] { return program.standardError().contains(QLatin1String("stopped answering")); },
            kActionWait));
        QVERIFY2(screenChangesFrom(screenNow()), "the picture stands still");
        keys(QStringLiteral("F7"));
        QVERIFY(program.waitForCaption(QStringLiteral("b.avi - Vexlorin")));
        QVERIFY2(screenChangesFrom(screenNow()), "the next movie's picture stands still");
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after File > Exit");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.standardError(), QString());
        server.thaw();
    }

    // The settings folder (where the sound library keeps its cookie too) is
    // on a full disk: the sound library's complaints about its cookie reach
    // stderr once, not at each movie opened, and every line said is said
    // once.
    void cookieTroubleSaidOnce()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system for the settings needs root");
        testenv::SoundServer server;
        QVERIFY2(server.start(), "pulseaudio (a test package) did not start");
        Program program;
        const QString config = QFileInfo(program.settingsFile()).path() + QStringLiteral("/..");
        struct Unmount {
            QString path;
            ~Unmount()
            {
                if (!path.isEmpty())
                    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
            }
        } unmount;
        QCOMPARE(
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), config}),
            0);
        unmount.path = config;
        QVERIFY(QDir(config).mkpath(QStringLiteral("Vexlorin")));
        program.writeSettings(QStringLiteral("[Settings]\nLastDir=c:\\\\movies\n"));
        QFile filler(config + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'x');
        while (filler.write(page) == page.size()) {
        }
        filler.close();

        QVERIFY(startPlaying(
            program, server, QStringLiteral("ten.avi"),
            {QStringLiteral("a.avi"), QStringLiteral("b.avi"), QStringLiteral("c.avi")}));
        QTRY_COMPARE_WITH_TIMEOUT(server.streamNames(), QStringList{QStringLiteral("a.avi")},
                                  kActionWait);
        for (const char* next : {"b.avi", "c.avi"}) {
            keys(QStringLiteral("F7"));
            QTRY_COMPARE_WITH_TIMEOUT(server.streamNames(), QStringList{QLatin1String(next)},
                                      kActionWait);
        }
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after File > Exit");
        QCOMPARE(program.exitCode(), 0);
        const QStringList lines =
            program.standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.filter(QStringLiteral("cookie")).isEmpty(),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QStringList unique = lines;
        unique.removeDuplicates();
        QCOMPARE(lines, unique);
    }

    // The session bus stops (SIGSTOP) while a movie plays, with the
    // screensaver held off through it: menus, keys and exit still answer,
    // and the screensaver stays held off (through X) once the bus fails to
    // answer a new inhibition.
    void stoppedBusWhilePlaying()
    {
        testenv::FakeScreenSaver screenSaver;
        ScreenSaverBus desktop(&screenSaver);
        QVERIFY2(desktop.isReady(), "dbus-daemon (a test package) did not start");

        Program program;
        program.extraEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                        desktop.address());
        // 20 s of movies, one after the other.
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("a.avi")));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("b.avi")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("a.avi - Vexlorin")));
        keys(QStringLiteral("F5"));
        QTRY_VERIFY_WITH_TIMEOUT(screenSaver.inhibitions == 1, kActionWait);

        desktop.bus.stop();
        // Paused (the inhibition released) and run again: asked for anew,
        // unanswered; the second time while that call still waits.
        for (int round = 0; round < 2; ++round) {
            keys(QStringLiteral("F5"));
            keys(QStringLiteral("alt+p p"));
            const int longest = testenv::longestXIdleMs(12);
            QVERIFY(longest >= 0);
            QVERIFY2(longest < 4000, qPrintable(QString::number(longest)));
        }
        keys(QStringLiteral("alt+h a"));
        const QString about = program.findWindow(QStringLiteral("^About Vexlorin$"));
        QVERIFY2(!about.isEmpty(), "Help > About did not open");
        run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), about});
        QVERIFY(QTest::qWaitFor(
            [&] { return program.findWindow(QStringLiteral("^About Vexlorin$"), 0).isEmpty(); },
            kActionWait));
        QVERIFY(Program::activate(program.mainWindow));
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after File > Exit");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        desktop.bus.resume();
    }

    // The screensaver service answers Inhibit only after the D-Bus library's
    // default time-out (25 s): meanwhile the X screensaver is held off, and
    // the inhibition that then arrives, once the movie is paused, is
    // released at once rather than holding the screen on for good.
    void lateInhibitionReleased()
    {
        testenv::FakeScreenSaver screenSaver(testenv::FakeScreenSaver::Answers::WhenTold);
        ScreenSaverBus desktop(&screenSaver);
        QVERIFY2(desktop.isReady(), "dbus-daemon (a test package) did not start");

        Program program;
        program.extraEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                        desktop.address());
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("a.avi")));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("b.avi")));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("c.avi")));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("d.avi")));
        QVERIFY(program.start());
        QVERIFY(program.openFolder(QStringLiteral("a.avi - Vexlorin")));
        keys(QStringLiteral("F5"));
        QTRY_VERIFY_WITH_TIMEOUT(screenSaver.unanswered() == 1, kActionWait);
        // Past the library's 25 s (54 readings 0.5 s apart take 27 s at
        // least), the screensaver held off through X all the while (the
        // movies run 40 s in all).
        const int longest = testenv::longestXIdleMs(54);
        QVERIFY(longest >= 0);
        QVERIFY2(longest < 4000, qPrintable(QString::number(longest)));
        keys(QStringLiteral("F5"));
        screenSaver.answer(7);
        QTRY_COMPARE_WITH_TIMEOUT(screenSaver.released, QList<uint>{7}, kActionWait);
        keys(QStringLiteral("alt+f e"));
        QVERIFY2(program.waitForExit(), "the program still runs after File > Exit");
        QCOMPARE(program.exitCode(), 0);
    }

    // The desktop's media controls (a media key, a panel's play button)
    // reach the program: with a movie opened through the menus, Play/Pause
    // sent on the session bus plays it on screen, and Quit ends the program
    // as File > Exit does.
    void mediaControls()
    {
        QTemporaryDir dir;
        testenv::PrivateBus bus(dir.path());
        QVERIFY2(!bus.address().isEmpty(), "dbus-daemon (a test package) did not start");
        const QString connectionName = QStringLiteral("desktop");
        struct Disconnect {
            QString name;
            ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
        } disconnect{connectionName};
        QDBusConnection desktop =
            QDBusConnection::connectToBus(QString::fromLatin1(bus.address()), connectionName);
        QVERIFY(desktop.isConnected());
        const QString service = QStringLiteral("org.mpris.MediaPlayer2.vexlorin");
        const auto send = [&](const QString& interface, const QString& method) {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                service, QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
            return desktop.call(call, QDBus::Block, kActionWait).type();
        };

        Program program;
        program.extraEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                        QString::fromLatin1(bus.address()));
        QVERIFY(program.addMovie(QStringLiteral("ten.avi"), QStringLiteral("ten.avi")));
        QVERIFY(program.start());
        QVERIFY2(QTest::qWaitFor(
                     [&] { return desktop.interface()->isServiceRegistered(service).value(); },
                     kActionWait),
                 "no media controls on the session bus");
        QVERIFY(program.openFolder(QStringLiteral("ten.avi - Vexlorin")));
        QCOMPARE(send(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlayPause")),
                 QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(yellowOnScreen() > 2000, kActionWait);
        QCOMPARE(send(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit")),
                 QDBusMessage::ReplyMessage);
        QVERIFY2(program.waitForExit(), "the program still runs after Quit");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.standardError(), QString());
    }

    void slowBusKeepsTheMediaControls_data()
    {
        QTest::addColumn<testenv::FakeServer::Mode>("mode");
        QTest::addColumn<int>("delayMs");
        using Mode = testenv::FakeServer::Mode;
        QTest::newRow("every answer 200 ms late") << Mode::DelayedAnswers << 200;
        QTest::newRow("every answer 900 ms late") << Mode::DelayedAnswers << 900;
        QTest::newRow("first answer 1.1 s late") << Mode::DelayedFirstAnswer << 1100;
    }

    // A session bus that works, but slowly: the window comes up no later
    // than with a bus that never answers, the media controls appear on the
    // bus once it has answered, and they work (Quit ends the program), with
    // nothing on stderr.
    void slowBusKeepsTheMediaControls()
    {
        QFETCH(testenv::FakeServer::Mode, mode);
        QFETCH(int, delayMs);
        QTemporaryDir dir;
        testenv::PrivateBus bus(dir.path());
        QVERIFY2(!bus.address().isEmpty(), "dbus-daemon (a test package) did not start");
        const QByteArray slowSocket = QFile::encodeName(dir.path()) + "/slow";
        testenv::FakeServer slow(testenv::listenUnix(slowSocket, false), mode,
                                 QFile::encodeName(dir.path()) + "/bus",
                                 std::chrono::milliseconds(delayMs));
        QVERIFY(slow.isListening());
        const QByteArray silentSocket = QFile::encodeName(dir.path()) + "/silent";
        testenv::SilentSocket silent(silentSocket, false);
        QVERIFY(silent.isReady());
        const QString connectionName = QStringLiteral("desktop");
        struct Disconnect {
            QString name;
            ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
        } disconnect{connectionName};
        QDBusConnection desktop =
            QDBusConnection::connectToBus(QString::fromLatin1(bus.address()), connectionName);
        QVERIFY(desktop.isConnected());
        const QString service = QStringLiteral("org.mpris.MediaPlayer2.vexlorin");

        // How long the window takes, here and now, beside a bus that never
        // answers.
        qint64 silentStartMs = 0;
        {
            Program program;
            program.extraEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                            QStringLiteral("unix:path=") +
                                                QFile::decodeName(silentSocket));
            QElapsedTimer clock;
            clock.start();
            QVERIFY(program.start());
            silentStartMs = clock.elapsed();
        }
        Program program;
        program.extraEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                        QStringLiteral("unix:path=") +
                                            QFile::decodeName(slowSocket));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(program.start());
        const qint64 slowStartMs = clock.elapsed();
        // Generous: only a start that waited for the slow bus exceeds it.
        QVERIFY2(
            slowStartMs < silentStartMs + 3000,
            qPrintable(QStringLiteral("%1 ms against %2 ms").arg(slowStartMs).arg(silentStartMs)));
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return desktop.interface()->isServiceRegistered(service).value(); }, 60000),
            "no media controls on the session bus");
        const QDBusMessage quit = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
        QCOMPARE(desktop.call(quit, QDBus::Block, kActionWait).type(), QDBusMessage::ReplyMessage);
        QVERIFY2(program.waitForExit(), "the program still runs after Quit");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.standardError(), QString());
    }

    void unreachableDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("no such server") << ":129";
        QTest::newRow("no such host") << "bogus:0";
        // Screen 1 of the test's own X server, which has one screen.
        QString own = qEnvironmentVariable("DISPLAY");
        const qsizetype dot = own.indexOf(QLatin1Char('.'), own.lastIndexOf(QLatin1Char(':')));
        if (dot >= 0)
            own.truncate(dot);
        QTest::newRow("no such screen") << own + QStringLiteral(".1");
    }

    // DISPLAY names an X server that cannot be reached, or a screen it does
    // not have: one line says so, and the program ends with status 1.
    void unreachableDisplay()
    {
        QFETCH(QString, display);
        Program program;
        program.extraEnvironment.insert(QStringLiteral("DISPLAY"), display);
        QVERIFY(program.launch());
        QVERIFY(program.waitForExit());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString error = program.standardError();
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY2(error.startsWith(QStringLiteral("vexlorin: ")) && error.contains(display),
                 qPrintable(error));
    }

    // A folder and a movie whose names hold characters beyond U+FFFF (the
    // folder's beside a byte that is not UTF-8): the dialog opens at the
    // folder remembered, the movie opens and plays, and the folder is
    // remembered again.
    void namesBeyondTheBasicPlane()
    {
        Program program;
        // "📺 𠂉" and the byte 0xFF; "📼 𝒜.avi".
        const QByteArray folder =
            QFile::encodeName(program.movies()) + "\xf0\x9f\x93\xba \xf0\xa0\x82\x89\xff";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        {
            QFile source(testenv::fixture(QStringLiteral("clip.avi")));
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray movie = source.readAll();
            const QByteArray name = folder + "/\xf0\x9f\x93\xbc \xf0\x9d\x92\x9c.avi";
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, movie.constData(), movie.size()), ssize_t(movie.size()));
            ::close(fd);
        }
        // The byte is kept in the settings file as the escape \xdcff.
        const QString lastDir = QStringLiteral("LastDir=c:\\\\movies\\\\") +
                                QString::fromUtf8("\xf0\x9f\x93\xba \xf0\xa0\x82\x89") +
                                QStringLiteral("\\xdcff");
        program.writeSettings(QStringLiteral("[Settings]\n") + lastDir + QLatin1Char('\n'));
        QVERIFY(program.start());
        const QString fitted =
            QString::fromUtf8("\xf0\x9f\x93\xbc \xf0\x9d\x92\x9c.avi - Vexlorin");
        QVERIFY2(program.openFolder(fitted), qPrintable(program.caption()));
        keys(QStringLiteral("F5"));
        QTest::qWait(1000);
        QCOMPARE(program.caption(), fitted);
        keys(QStringLiteral("alt+F4"));
        QVERIFY(program.waitForExit());
        QVERIFY2(program.settings().contains(lastDir), qPrintable(program.settings()));
    }
};

VEXLORIN_TEST_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
