#pragma once

// The main window as the tests of its logic set it up: on a scripted player
// (or on the player a test gives it), shown and made active when the test
// needs input to reach it.

#include "app/vexlorin.h"
#include "scriptedplayer.h"

#include <QTest>

// A test class takes this as a base, after QObject, and calls closeWindow()
// from its cleanup(), so that each test function starts with no window.
class ScriptedWindow {
protected:
    Vexlorin* window = nullptr;
    // The window's player while it is a scripted one; null otherwise.
    ScriptedPlayer* player = nullptr;

    // A new window on a new scripted player, not shown yet.
    void makeWindow()
    {
        closeWindow();
        player = new ScriptedPlayer;
        window = new Vexlorin(player);
    }
    // A new window on `with` (which the window takes), not shown yet.
    void makeWindow(MediaPlayer* with)
    {
        closeWindow();
        window = new Vexlorin(with);
    }
    // Shows the window and waits until it is the active window; the test
    // fails when it does not become so.
    void showWindow()
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void closeWindow()
    {
        delete window;
        window = nullptr;
        player = nullptr;
    }
};
