#pragma once

#include "picture/picturepath.h"
#include "player/enginesession.h"
#include "player/fullscreenwindow.h"
#include "player/mediaplayer.h"

#include <QPointer>
#include <QScreen>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

class MpvPicture;
class ScreenSaverBlock;
class SoundGuard;
namespace fdio {
class UniqueFd;
}

// The media player component over the engine (EngineSession): what the
// window sees of it. It opens files in stages, each open a generation of
// its own whose late events are ignored; takes the engine's answers about
// the picture and the duration; lands seeks; runs, pauses and stops; and
// sizes the picture within bounds. It holds the picture (MpvPicture) and
// moves it to the full-screen window and back.
//
// GUI thread only: the engine's own threads reach it only through the
// session's queued drain and the picture's signals.
//
// Opening is asynchronous: writing the media path returns at once, and
// ready-state change or error follows.
//
// Throws std::runtime_error from the constructor when the engine cannot be
// created, refuses one of its options, or can draw no picture.
class MpvPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    // How often timer() comes while running (ms).
    static constexpr int kTimerIntervalMs = 250;
    // A file that has neither become ready nor failed by then is stopped and
    // reported as an error (ms).
    static constexpr int kOpenTimeoutMs = 15000;

    explicit MpvPlayer(QWidget* parent = nullptr);
    ~MpvPlayer() override;

    QString mediaPath() const override { return m_path; }
    void setMediaPath(const QString& path) override;
    double position() const override;
    void setPosition(double seconds) override;
    PlayState playState() const override { return m_playState; }
    ReadyState readyState() const override { return m_readyState; }
    int volume() const override { return m_volume; }
    void setVolume(int hundredthsOfDb) override;
    void setWindowSizeMode(int mode) override;
    void setFullScreen(bool on) override;
    // The picture at the new size is converted before anything changes
    // size; then the control, the picture and the window change together.
    void resizeThenFit(const std::function<void()>& resize, std::function<void()> fit) override;
    double duration() const override;
    // Full screen always fills the screen keeping the picture's shape
    // (kDisplayFullScreen, the only size the program asks for).
    void setDisplaySize(int) override {}
    void run() override;
    void pause() override;
    void stop() override;

    QWidget* presentationWindow() const override { return m_fullScreenWindow; }
    bool isFullScreen() const { return m_fullScreenWindow != nullptr; }
    // The native window the picture is drawn in (for tests that click it).
    QWindow* pictureWindow() const;
    // How the picture is drawn (chosen for the machine when the player was
    // made; see picturepath.h).
    PicturePath picturePath() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How far opening the current file has come, in order. Every write of
    // the media path and every failure starts again from None.
    enum class OpenStage {
        None,          // nothing open, or the open failed or ended
        CheckingSound, // the sound server is being checked; loadfile next
        Loading,       // loadfile sent
        Started,       // the engine started our entry: its events count
        FileLoaded,    // the file is open; its first picture is coming
        Asking,        // picture size and duration asked for
        AwaitingFrame, // answered; ready once the first picture is shown
        Open,          // ready (Complete)
    };

    void makePicture();
    void listenToEngine();
    // Opens the file once the sound server has been checked; without a
    // sound output when it does not answer.
    void startLoad(bool withoutSound);
    // Progress the engine should be making now (see SoundGuard).
    bool expectingProgress() const;
    void onLoaded(std::uint64_t generation, int error, std::int64_t entry);
    void onFileEnded(std::int64_t entry, EngineSession::Ended why, int error);
    void onPlaybackRestarted();
    void onEndReached(bool atEnd);
    void askPictureAndDuration();
    void onAnswer(std::uint64_t generation, EngineSession::Asked what, std::optional<double> value);
    void becomeReady();
    void applyPictureSize();
    // Made with the picture: what a prepared picture and the backstop lead
    // to, for a zoom or full screen.
    void listenForPreparedPictures();
    // The rest of resizeThenFit(), once the picture is `ready` at `pixels`
    // or cannot be (or at once, with an empty size).
    void finishFit(QSize pixels, bool ready);
    // The last of it: the window fitted around the control.
    void fitWindow();
    // The picture window's new parts black again, once the window manager
    // has given the window its new size.
    void endFit();
    // Shows the full-screen window made by setFullScreen(), with the
    // picture at the screen's size `ready` to go up in it or not.
    void presentFullScreen(bool ready);
    // Full screen off, the picture going back to the window; `withPicture`:
    // the full-screen window stays until the picture at the window's size
    // is up in the window under it (false: at once, the picture drawn anew).
    void leaveFullScreen(bool withPicture);
    // The next steps of it, once that picture is `ready` or cannot be, and
    // once it is up.
    void takeStageBack(bool ready);
    void dropLeftWindow();
    void seekTo(double seconds);
    void setEnginePaused(bool paused);
    void holdStill(PlayState state);
    void fail(int code, const QString& description);
    void setPlayState(PlayState state);
    void setReadyState(ReadyState state);
    // The engine's own events belong to the file last opened.
    bool current() const { return m_open >= OpenStage::Started; }

    // Made first and destroyed last: the picture's render context and the
    // sound guard go before the engine.
    std::unique_ptr<EngineSession> m_engine;
    MpvPicture* m_picture = nullptr; // owned by m_stage
    QWidget* m_stage = nullptr;
    QPointer<FullScreenWindow> m_fullScreenWindow;
    QTimer m_tick;
    QTimer m_openWatchdog;
    // A zoom waiting for its picture (resizeThenFit()): the stage keeps its
    // size and the window its fit until the picture is ready; the backstop
    // goes on without it.
    std::function<void()> m_fit;
    bool m_stageHeld = false;
    bool m_fitAfterPicture = false; // the prepared picture is going up
    QTimer m_fitBackstop;
    static constexpr int kFitBackstopMs = 300;
    // The picture window's new parts are left alone until the window
    // manager has given the window (its native window here) the fitted size.
    QPointer<QWindow> m_fittingWindow;
    QSize m_fitTarget;
    // Full screen waits for its picture the same way: the window is made
    // but shown once the picture at the screen's size is ready (or the
    // backstop goes on without it).
    QPointer<QScreen> m_presentOn;
    // And its end: the full-screen window left, until the picture is back
    // (m_leaving: made for the window's size; m_left: up in the window).
    QPointer<FullScreenWindow> m_leaving;
    QPointer<FullScreenWindow> m_left;
    std::unique_ptr<SoundGuard> m_sound;
    // Behind pointers, so that this header names no desktop service: made
    // with the player, never null.
    const std::unique_ptr<ScreenSaverBlock> m_screenSaver; // held while running

    QString m_path;
    const std::unique_ptr<fdio::UniqueFd>
        m_file; // the open file, as checked; the engine reads it through this
    PlayState m_playState = Stopped;
    ReadyState m_readyState = Uninitialized;
    int m_volume = 0;
    int m_sizeMode = 0;

    // Which open the events belong to: each write of the media path starts a
    // new generation; the engine's reply to its loadfile names the playlist
    // entry, and only events of that entry count.
    std::uint64_t m_generation = 0;
    std::int64_t m_entryId = -1;
    OpenStage m_open = OpenStage::None;
    unsigned m_awaitedAnswers = 0; // bits of the Asked kinds not yet answered
    // Playing the open file: at its last picture (running again starts from
    // 0); a seek sent and not yet landed.
    bool m_atEnd = false;
    bool m_seekPending = false;
    double m_seekFrom = 0.0;
    double m_seekTarget = 0.0;
    QSize m_pictureSize;     // the movie's own picture, pixels; empty for audio only
    QSize m_videoSize;       // the picture as shown, from the last answers, pixels
    int m_videoRotation = 0; // degrees clockwise the engine turns it as it draws
    double m_duration = 0.0; // seconds, as answered when the file became ready
    double m_timePos = 0.0;  // seconds, as last reported
    QString m_lastEngineError;
};
