#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// The media player component the main window hosts. The main window talks
// to the engine only through this interface; tests give it a scripted one.
//
// Play state: 0 stopped, 1 paused, 2 running. Ready state: 0 nothing open
// (or failed), 1 loading, 4 complete (the file can be played). Signals carry
// the same values as plain integers.
// Sizes are the widget's own (read them in twips through controls/twips.h).
class MediaPlayer : public QWidget {
    Q_OBJECT
public:
    enum PlayState { Stopped = 0, Paused = 1, Running = 2 };
    enum ReadyState { Uninitialized = 0, Loading = 1, Interactive = 3, Complete = 4 };
    Q_ENUM(PlayState)
    Q_ENUM(ReadyState)

    using QWidget::QWidget;
    ~MediaPlayer() override = default;

    // The program's path form ("c:\Videos\clip.avi"). Writing opens the file
    // paused; reading gives the path last written.
    virtual QString mediaPath() const = 0;
    virtual void setMediaPath(const QString& path) = 0;

    // Seconds. Writing seeks there exactly.
    virtual double position() const = 0;
    virtual void setPosition(double seconds) = 0;

    virtual PlayState playState() const = 0;
    virtual ReadyState readyState() const = 0;

    // Hundredths of a decibel: -10000 (silence) to 0 (full).
    virtual int volume() const = 0;
    virtual void setVolume(int hundredthsOfDb) = 0;

    // 0: the movie's own picture size; 1: twice that size.
    virtual void setWindowSizeMode(int mode) = 0;
    // True presents the picture alone on the whole screen.
    virtual void setFullScreen(bool on) = 0;
    // A zoom: runs `resize`, which changes this control's size, then `fit`,
    // which fits the window around it. A control whose picture takes time to
    // draw at a new size may make it ready first, so that the window, the
    // control and the picture change together; `fit` then comes later, from
    // the event loop. The default runs both at once.
    virtual void resizeThenFit(const std::function<void()>& resize, std::function<void()> fit)
    {
        resize();
        fit();
    }

    // The media object's display size while full screen: the only one the
    // program asks for fills the screen, keeping the picture's shape.
    static constexpr int kDisplayFullScreen = 3;

    // The media object: the movie's duration (seconds, 0 when unknown) and
    // its display size while full screen (kDisplayFullScreen).
    virtual double duration() const = 0;
    virtual void setDisplaySize(int size) = 0;

    // The separate top-level window showing the picture while it is full
    // screen, or null. Keys typed there belong to the host window.
    virtual QWidget* presentationWindow() const { return nullptr; }

    virtual void run() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void stateChange(int oldState, int newState);
    void positionChange(double oldPosition, double newPosition);
    void timer();
    void click();
    // The engine's error code, where it came from, what it says, and a help
    // context (always 0).
    void error(int code, const QString& source, const QString& description, int helpContext);
    void readyStateChange(int readyState);
    // The picture has returned from full screen to the window by the
    // player's own doing (its Esc or Alt+Enter key), not by a write of
    // full screen := false.
    void fullScreenLeft();
};
