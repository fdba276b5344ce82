#pragma once

// The main() of every test executable: the application set up as the
// program sets it up, with a private settings folder and home folder, so a
// test never touches the user's own.

#include "desktop/sessionbus.h"
#include "paths/drivemap.h"
#include "picture/picturepath.h"
#include "privatebus.h"
#include "sandbox.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <QOpenGLWidget>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace testenv {

// How long a file may take to open, play or end on the real engine: generous
// for a software renderer on a loaded 2-core machine (ms).
constexpr int kOpenWait = 15000;

// The media fixtures made by tests/make-fixtures (scripts/test sets this).
inline QString fixture(const QString& name)
{
    const QByteArray dir = qgetenv("VEXLORIN_FIXTURES");
    return QString::fromLocal8Bit(dir) + QLatin1Char('/') + name;
}

// The same fixture in the program's path form ("c:\...").
inline QString fixturePath(const QString& name)
{
    return drives::fromNative(fixture(name));
}

// Removes the program's settings file from the test's private settings
// folder.
inline void clearStore()
{
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") +
                  QStringLiteral("/Vexlorin/Vexlorin.conf"));
}

// What the screen shows over `size` pixels (the widget's own size when
// empty) from `widget`'s top-left corner: the X server's pixels, whatever
// window they belong to.
inline QImage onScreen(const QWidget* widget, QSize size = {})
{
    if (size.isEmpty())
        size = widget->size();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, origin.x(), origin.y(), size.width(), size.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The player's full-screen window on the screen: it shows once its picture
// is ready.
template <typename Player> bool fullScreenShown(const Player* player)
{
    return QTest::qWaitFor([&] {
               return player->presentationWindow() && player->presentationWindow()->isVisible();
           }) &&
           QTest::qWaitForWindowExposed(player->presentationWindow());
}

// Pixels whose every channel passes `test`.
template <typename Test> int countPixels(const QImage& image, Test test)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += test(qRed(line[x])) && test(qGreen(line[x])) && test(qBlue(line[x]));
    }
    return count;
}

inline int nearWhitePixels(const QImage& image)
{
    return countPixels(image, [](int channel) { return channel > 200; });
}

inline bool isBlack(const QImage& image)
{
    return countPixels(image, [](int channel) { return channel <= 24; }) ==
           image.width() * image.height();
}

// Peak signal-to-noise ratio of `b` against `a` over the three colour
// channels (dB); infinite when they are equal, 0 when sizes differ.
inline double psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    const QImage p = a.convertToFormat(QImage::Format_RGB32);
    const QImage q = b.convertToFormat(QImage::Format_RGB32);
    double squares = 0.0;
    for (int y = 0; y < p.height(); ++y) {
        const auto* lp = reinterpret_cast<const QRgb*>(p.constScanLine(y));
        const auto* lq = reinterpret_cast<const QRgb*>(q.constScanLine(y));
        for (int x = 0; x < p.width(); ++x) {
            const int dr = qRed(lp[x]) - qRed(lq[x]);
            const int dg = qGreen(lp[x]) - qGreen(lq[x]);
            const int db = qBlue(lp[x]) - qBlue(lq[x]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = squares / (3.0 * p.width() * p.height());
    return mse == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Under LeakSanitizer: the system's OpenGL stack keeps a few blocks from its
// first initialisation in a process until exit, allocated where no stack
// can be walked (so no suppression can name it). Initialise it once here
// with leak tracking off; later use of OpenGL is tracked as usual.
inline void settleOpenGl()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler untracked;
    QOpenGLWidget warm;
    warm.resize(16, 16);
    warm.show();
    if (QTest::qWaitForWindowExposed(&warm))
        QTest::qWait(50);
#endif
}

// VEXLORIN_TEST_PICTURE=opengl or software: every player of the run draws
// its picture that way (the engine's tests run on both paths); otherwise as
// the machine decides.
inline void choosePicturePath()
{
    const QByteArray wanted = qgetenv("VEXLORIN_TEST_PICTURE");
    for (PicturePath path : {PicturePath::OpenGL, PicturePath::Software}) {
        if (wanted == picturepath::name(path))
            picturepath::force(path);
    }
}

// The sound server the engine talks to: none at all (a socket path in
// `sandbox` that nothing listens on), so that a test never plays into the
// user's own server and none is started on demand. A test of the sound
// server points PULSE_SERVER at one of its own.
inline void noSoundServer(const QString& sandbox)
{
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + sandbox +
                                              QStringLiteral("/no-sound-server")));
}

// The test process in its own folders (sandbox.h), with no sound server:
// false when the folders could not be made.
inline bool enterSandbox(const Sandbox& sandbox)
{
    if (!sandbox.isValid())
        return false;
    sandbox.enter();
    noSoundServer(sandbox.path());
    return true;
}

// What every test sets once the toolkit has started: numbers read and
// written with a dot, as the program sets them, and the picture path.
inline void settleStartedToolkit()
{
    std::setlocale(LC_NUMERIC, "C");
    settleOpenGl();
    choosePicturePath();
}

} // namespace testenv

#define VEXLORIN_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        const testenv::Sandbox sandbox;                                                            \
        if (!testenv::enterSandbox(sandbox))                                                       \
            return 2;                                                                              \
        sessionbus::preventAutolaunch();                                                           \
        QApplication app(argc, argv);                                                              \
        testenv::settleStartedToolkit();                                                           \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// The main() of a test of the program's services on the session bus: as
// VEXLORIN_TEST_MAIN, with a private dbus-daemon (privatebus.h) as the
// session bus, in place before the toolkit starts (the toolkit's
// accessibility bridge connects to the session bus then), and the program's
// own connection to it made as the program makes it.
#define VEXLORIN_TEST_MAIN_ON_PRIVATE_BUS(TestClass)                                               \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        const testenv::Sandbox sandbox;                                                            \
        if (!testenv::enterSandbox(sandbox))                                                       \
            return 2;                                                                              \
        testenv::PrivateBus bus(sandbox.path());                                                   \
        if (bus.address().isEmpty()) {                                                             \
            std::fprintf(stderr, "dbus-daemon (a test package) did not start\n");                  \
            return 2;                                                                              \
        }                                                                                          \
        bus.useAsSessionBus();                                                                     \
        QApplication app(argc, argv);                                                              \
        sessionbus::connectNow();                                                                  \
        testenv::settleStartedToolkit();                                                           \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
