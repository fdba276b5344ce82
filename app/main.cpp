#include "about/programicon.h"
#include "app/mpris.h"
#include "app/vexlorin.h"
#include "desktop/displaychoice.h"
#include "desktop/sessionbus.h"
#include "picture/picturepath.h"
#include "picture/shadercache.h"
#include "player/mpvplayer.h"
#include "posix/boundedcheck.h"
#include "program/identity.h"
#include "program/say.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

namespace {

// Once the main window has closed, the program has this long to take the
// engine down before it ends regardless (an engine stuck in a read that
// never returns would otherwise keep the process alive for good).
constexpr std::chrono::seconds kExitDeadline{3};

void endNoLaterThanDeadline(int status)
{
    std::thread([status] {
        std::this_thread::sleep_for(kExitDeadline);
        std::fflush(stderr);
        std::_Exit(status);
    }).detach();
}

} // namespace

int main(int argc, char* argv[])
{
    // The buses and the displays are tried at once, within a bound, before
    // the toolkit (which would wait on any of them for good) touches them:
    // the buses in child processes, begun before any thread exists.
    sessionbus::preventAutolaunch();
    sessionbus::beginChecks();
    // X11 where an X display answers (window positions work only there),
    // else Wayland; neither: one line, and no toolkit to abort.
    if (!displaychoice::choose())
        return 1;
    shadercache::avoidFullDisk();
    // Asked now, before the toolkit starts its threads, and answered while
    // it starts. (A display try can only be left waiting, on its own socket,
    // when that display is not used.)
    picturepath::beginProbe();

    // The program takes no command line, and the toolkit sees none either
    // (it would obey -geometry, -reverse, -style and the like).
    Q_UNUSED(argc);
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    std::optional<displaychoice::StartGuard> startGuard(std::in_place);
    QApplication app(toolkitArgc, toolkitArgv);
    startGuard.reset();
    // The bus tries have had the toolkit's start to answer; the toolkit
    // makes its first connection to a bus only after this.
    sessionbus::stepAsideIfSilent();
    bounded::ChildCheck::reapEnded(); // the tries' processes, gone by now
    // Before the program starts threads of its own, which might open sockets
    // while the toolkit connects: connectNow() knows the connection's by
    // their being new.
    sessionbus::connectNow();
    QApplication::setApplicationName(QLatin1String(identity::kName));
    // The program ends when its main window closes, whatever other window
    // (the full-screen picture, a dialog) is still around.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window without an icon of its own (the dialogs) carries the
    // program's; the desktop file name lets the task bar match the windows to
    // the installed desktop entry.
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QLatin1String(identity::kAppId));

    int status = 1;
    try {
        Vexlorin window(new MpvPlayer);
        new Mpris(&window); // the desktop's media controls, owned by the window
        QObject::connect(&window, &Vexlorin::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        status = QApplication::exec();
        // A session bus that never answered was gone for the whole run.
        sessionbus::giveUpPending();
        // The settings are saved by now; what follows only frees.
        endNoLaterThanDeadline(status);
    } catch (const std::exception& e) {
        say::line(QString::fromLocal8Bit(e.what()));
        return 1;
    }
    return status;
}
