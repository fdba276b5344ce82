#pragma once

#include <QWidget>

// The picture alone on the whole screen: a frameless top-level window that
// the player moves its picture into while full screen is on. It owns
// nothing but its black background; the picture stays the player's.
//
// Esc and Alt+Enter (on key down) ask to return the picture to its window;
// every other key goes on to the application, so the main window's key
// preview and shortcuts see it. Closing this window by the window manager
// (Alt+F4, its close command) asks to close the program's main window.
// Closing it from inside the program (the application quitting closes every
// window, and stops quitting if one refuses) gives the picture back first.
class FullScreenWindow final : public QWidget {
    Q_OBJECT
public:
    FullScreenWindow();

    // Takes `stage` (the widget holding the picture) and shows it alone on
    // the whole of `screen`, with the keyboard focus.
    void present(QWidget* stage, QScreen* screen);
    // Gives the stage back to `host`, filling it; this window stays on the
    // screen, drawing nothing more, until it goes.
    void release(QWidget* host);
    // release(), and goes (deleted later).
    void giveBack(QWidget* host);

Q_SIGNALS:
    // Both are queued: the receiver may delete this window.
    void leaveRequested();
    void closeRequested();
    // Direct: the receiver takes the picture back before this window goes.
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_released = false; // the stage given back: nothing drawn here
};
