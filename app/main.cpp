#include "about/programicon.h"
#include "app/vexlorin.h"
#include "platform/mpvplayer.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    // A Wayland window cannot place itself, and the window's position is part
    // of the program: use X11 (through XWayland) unless the user chose.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "vexlorin: no display (DISPLAY is not set); start it on a desktop.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexlorin"));
    // Every window without an icon of its own (the dialogs) carries the
    // program's; the desktop file name lets the task bar match the windows to
    // the installed desktop entry.
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.vexlorin"));
    // libmpv needs C number formatting; QApplication has just set the user's.
    std::setlocale(LC_NUMERIC, "C");

    try {
        Vexlorin window(new MpvPlayer);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlorin: %s\n", e.what());
        return 1;
    }
}
