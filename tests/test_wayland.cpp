// A Wayland desktop with no X server (tests/with-weston runs this under a
// headless weston, with QT_QPA_PLATFORM=wayland for the test itself): the
// main window with the real engine, driven through its menus with Qt Test
// keys, and the real program started as a desktop starts it.

#include "testmain.h"

#include "app/vexlorin.h"
#include "picture/picturepath.h"
#include "player/mpvplayer.h"
#include "playlist/selectiondialog.h"
#include "x11/x11.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

constexpr int kStartWait = 15000; // ms for the program's window to show
constexpr int kExitWait = 10000;  // ms for the program to end

QString settingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vexlorin/Vexlorin.conf");
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeAll(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A key typed into whatever has the focus in `window`. weston's headless
// output has no keyboard, so the test makes the window active in the
// toolkit itself, as the compositor's keyboard focus would.
void type(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QApplication::setActiveWindow(window);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

// A menu entry chosen as a person does: Alt and the menu's letter, then the
// entry's letter in the menu that opens.
bool chooseFromMenu(QWidget* window, Qt::Key menu, Qt::Key entry)
{
    type(window, menu, Qt::AltModifier);
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }))
        return false;
    QTest::keyClick(QApplication::activePopupWidget(), entry);
    return true;
}

// The program, started as a desktop starts it, in a home, configuration
// and cache folder of its own, on the compositor's runtime folder;
// QT_QPA_PLATFORM is left for it to choose.
class Program {
public:
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool launch(const QString& binary, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = testenv::programEnvironment(m_sandbox);
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(extra);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_sandbox.path());
        m_process.start(binary, {});
        return m_process.waitForStarted();
    }

    static QString binary()
    {
        return qEnvironmentVariableIsEmpty("VEXLORIN_PROGRAM")
                   ? QStringLiteral(VEXLORIN_BINARY)
                   : qEnvironmentVariable("VEXLORIN_PROGRAM");
    }

    QString folder() const { return m_sandbox.path(); }
    QProcess& process() { return m_process; }
    bool waitForExit() { return m_process.waitForFinished(kExitWait); }

private:
    testenv::Sandbox m_sandbox;
    QProcess m_process;
};

// weston's log of every protocol request from `offset` on: whether a
// client named a toplevel window "Vexlorin" and put a picture on a surface
// after its first configure.
bool westonShowedMainWindow(qint64 offset)
{
    QFile log(qEnvironmentVariable("VEXLORIN_WESTON_LOG"));
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return false;
    const QString text = QString::fromUtf8(log.readAll());
    const auto titled =
        QRegularExpression(QStringLiteral("client (0x[0-9a-f]+) rq xdg_toplevel@\\d+\\.set_title\\("
                                          "\"Vexlorin\"\\)"))
            .match(text);
    if (!titled.hasMatch())
        return false;
    const QString client = QStringLiteral("client ") + titled.captured(1) + QStringLiteral(" rq ");
    const int configured =
        text.indexOf(client + QStringLiteral("xdg_surface@"), titled.capturedEnd());
    const int acked = text.indexOf(QStringLiteral(".ack_configure("), configured);
    return configured >= 0 && acked >= 0 &&
           text.indexOf(QRegularExpression(QRegularExpression::escape(client) +
                                           QStringLiteral("wl_surface@\\d+\\.attach\\(wl_buffer@")),
                        acked) >= 0;
}

} // namespace

Q_DECLARE_METATYPE(PicturePath)

class TestWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsEmpty("DISPLAY") &&
                     !qEnvironmentVariableIsEmpty("VEXLORIN_WESTON_LOG"),
                 "run under tests/with-weston");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // The X-only helpers find no X connection and do nothing.
        QVERIFY(!x11::connection());
    }

    // The OpenGL renderer is asked of the compositor, not of an X server
    // there is none of; weston's headless output has no GPU.
    void pictureProbeAsksTheCompositor()
    {
        const QByteArray renderer = picturepath::openGlRenderer();
        QVERIFY2(!renderer.isEmpty(), "no OpenGL through EGL on Wayland");
        QVERIFY2(picturepath::isSoftwareRenderer(renderer), renderer.constData());
        QCOMPARE(picturepath::probe(), PicturePath::Software);
    }

    void opensAndPlaysThroughTheMenus_data()
    {
        QTest::addColumn<PicturePath>("path");
        QTest::newRow("opengl") << PicturePath::OpenGL;
        QTest::newRow("software") << PicturePath::Software;
    }

    // The main window with the real engine, on either picture path: File >
    // Selection List..., All Files >>>, OK opens the clip; F5 plays it; File
    // > Exit closes the window, which saves the folder but, the window's
    // position being the compositor's secret, keeps the position saved
    // before.
    void opensAndPlaysThroughTheMenus()
    {
        QFETCH(PicturePath, path);
        picturepath::force(path);
        const QString movies = qEnvironmentVariable("HOME") + QStringLiteral("/wayland");
        QVERIFY(QDir().mkpath(movies));
        QFile::remove(movies + QStringLiteral("/clip.avi"));
        QVERIFY(QFile::copy(testenv::fixture(QStringLiteral("clip.avi")),
                            movies + QStringLiteral("/clip.avi")));
        QVERIFY(
            QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vexlorin")));
        QVERIFY(
            writeAll(settingsFile(), "[Settings]\nTop=1500\nLeft=2250\nLastDir=c:\\\\wayland\n"));

        {
            Vexlorin window(new MpvPlayer);
            QSignalSpy closed(&window, &Vexlorin::closed);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));

            QVERIFY(chooseFromMenu(&window, Qt::Key_F, Qt::Key_S));
            SelectionDialog* dialog = window.selectionDialog();
            QTRY_VERIFY(dialog->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            // The focus starts on OK; Tab goes to the playlist, "File >",
            // then "All Files >>>".
            for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab})
                type(dialog, key);
            type(dialog, Qt::Key_Space);
            for (int i = 0; i < 3; ++i)
                type(dialog, Qt::Key_Tab, Qt::ShiftModifier);
            type(dialog, Qt::Key_Space);
            QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("clip.avi - Vexlorin"),
                                      testenv::kOpenWait);
            QVERIFY(!dialog->isVisible());

            type(&window, Qt::Key_F5);
            QTRY_COMPARE_WITH_TIMEOUT(window.ActiveMovie1->playState(), MediaPlayer::Running,
                                      testenv::kOpenWait);
            QTRY_VERIFY_WITH_TIMEOUT(window.ActiveMovie1->position() > 0.5, testenv::kOpenWait);

            QVERIFY(chooseFromMenu(&window, Qt::Key_F, Qt::Key_E));
            QTRY_COMPARE(closed.count(), 1);
        }
        const QString saved = readAll(settingsFile());
        QVERIFY2(saved.contains(QStringLiteral("Top=1500\n")) &&
                     saved.contains(QStringLiteral("Left=2250\n")),
                 qPrintable(saved));
        QVERIFY2(saved.contains(QStringLiteral("LastDir=c:\\\\wayland\n")), qPrintable(saved));
    }

    // The real program, with no X display: it starts on Wayland and its main
    // window shows (weston's log says so). The headless compositor has no
    // keyboard or pointer to close it with; closing and the exit status are
    // the window test's above and test_endtoend's on X.
    void realProgramStartsOnWayland()
    {
        const qint64 logStart = QFileInfo(qEnvironmentVariable("VEXLORIN_WESTON_LOG")).size();
        Program program;
        QVERIFY(program.launch(Program::binary()));
        QVERIFY2(QTest::qWaitFor([&] { return westonShowedMainWindow(logStart); }, kStartWait),
                 qPrintable(QString::fromLocal8Bit(program.process().readAllStandardError())));
        QCOMPARE(program.process().state(), QProcess::Running);
    }

    void noWaylandPlatform_data()
    {
        QTest::addColumn<bool>("pluginMissing");
        QTest::addColumn<QString>("display");
        QTest::newRow("plugin missing") << true << qEnvironmentVariable("WAYLAND_DISPLAY");
        QTest::newRow("no compositor") << false << QStringLiteral("wayland-nobody");
    }

    // No X display, and Wayland cannot start (Qt finds no Wayland plugin:
    // the program copied beside a qt.conf whose plugin folder lacks it; or
    // no compositor answers): one line names the Wayland display, and the
    // program ends with status 1.
    void noWaylandPlatform()
    {
        QFETCH(bool, pluginMissing);
        QFETCH(QString, display);
        Program program;
        QString binary = Program::binary();
        if (pluginMissing) {
            const QString installed = program.folder() + QStringLiteral("/installed");
            QVERIFY(QDir().mkpath(installed + QStringLiteral("/plugins/platforms")));
            QVERIFY(QFile::copy(binary, installed + QStringLiteral("/vexlorin")));
            QVERIFY(QFile::setPermissions(installed + QStringLiteral("/vexlorin"),
                                          QFile::ReadOwner | QFile::ExeOwner));
            QVERIFY(writeAll(installed + QStringLiteral("/qt.conf"), "[Paths]\nPlugins=plugins\n"));
            binary = installed + QStringLiteral("/vexlorin");
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        QVERIFY(program.launch(binary, env));
        QVERIFY(program.waitForExit());
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 1);
        const QString error = QString::fromLocal8Bit(program.process().readAllStandardError());
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY2(error.startsWith(QStringLiteral("vexlorin: ")) &&
                     error.contains(QStringLiteral("Wayland display \"%1\"").arg(display)),
                 qPrintable(error));
    }
};

VEXLORIN_TEST_MAIN(TestWayland)
#include "test_wayland.moc"
