#pragma once

#include "picture/picturepath.h"
#include "player/mediaplayer.h"
#include "player/soundserver.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ScreenSaverBlock;
namespace fdio {
class UniqueFd;
}

struct mpv_handle;
struct mpv_event;
struct mpv_event_property;
class MpvPicture;

// The media player component over libmpv. Owns the engine handle and the
// picture; all engine calls happen on the GUI thread (the engine's own
// threads only queue work onto it). Opening is asynchronous: writing the
// media path returns at once, and ready-state change or error follows.
//
// Throws std::runtime_error from the constructor when the engine cannot be
// created or refuses one of its options.
class MpvPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    // How often timer() comes while running (ms).
    static constexpr int kTimerIntervalMs = 250;
    // A file that has neither become ready nor failed by then is stopped and
    // reported as an error (ms).
    static constexpr int kOpenTimeoutMs = 15000;
    // The error code reported for a file that is not a regular file or does
    // not exist (mpv's MPV_ERROR_LOADING_FAILED).
    static constexpr int kLoadingFailed = -13;
    // The engine is stalled when it shows no progress this long while it
    // should (the position while running, an open under way, an answer to
    // a request); the sound server is then checked (ms).
    static constexpr int kStallMs = 1000;
    // Requests sent to the engine and not yet answered, at most. The engine
    // refuses requests once 1000 answers are owed to it; beyond this bound
    // a request waits, and only the latest of each kind is sent (see
    // request()).
    static constexpr int kMaxUnanswered = 64;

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

private:
    void drainEvents();
    void handleEvent(const mpv_event& event);
    // Opens the file once the sound server has been checked; without a
    // sound output when it does not answer.
    void startLoad(bool withoutSound);
    void onSoundChecked(const soundserver::Check& check);
    void reportSoundOff(const char* what);
    // Progress the engine should be making now (see kStallMs).
    bool expectingProgress() const;
    void watchForStall();
    void onStallWatch();
    void seekTo(double seconds);
    void fail(int code, const QString& description);
    void setPlayState(PlayState state);
    void setReadyState(ReadyState state);
    void onPropertyChange(std::uint64_t id, const mpv_event_property& prop);
    // Before tracks are chosen, on the software picture path: the video
    // track to show and the filters that turn it upright (upright.h).
    void planUpright();
    void askPictureAndDuration();
    void onAnswer(std::uint64_t tag, int error, const mpv_event_property& prop);
    void becomeReady();
    void applyPictureSize();
    void setEnginePaused(bool paused);

    // What a request to the engine does. One of each kind waits at most: a
    // later one replaces it, and goes after the other kinds waiting (so the
    // latest of each is sent in the order they were asked). A new Open
    // (a loadfile, or a stop) drops the Seeks and Asks waiting for the file
    // it replaces.
    enum class Verb { Open, Pause, Seek, Volume, SoundOutput, Ask };
    struct Request {
        Verb verb;
        unsigned detail; // which property, for an Ask
        std::function<int(mpv_handle*)> send; // an mpv_*_async call
    };
    // Sends at once while fewer than kMaxUnanswered answers are owed,
    // otherwise waits.
    void request(Verb verb, std::function<int(mpv_handle*)> send, unsigned detail = 0);
    void sendWaiting();
    void holdStill(PlayState state);
    // The engine's own events belong to the file last opened.
    bool current() const { return m_open >= OpenStage::Started; }

    // Ends the engine (and stops its callbacks) however the player goes,
    // the constructor's failures included.
    struct EngineDeleter {
        void operator()(mpv_handle* mpv) const;
    };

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

    std::unique_ptr<mpv_handle, EngineDeleter> m_mpv;
    MpvPicture* m_picture = nullptr; // owned by m_stage
    QWidget* m_stage = nullptr;
    QPointer<QWidget> m_fullScreenWindow;
    QTimer m_tick;
    QTimer m_openWatchdog;
    QTimer m_stallWatch;
    soundserver::Checker m_soundCheck;
    // Behind pointers, so that this header names no desktop service: made
    // with the player, never null.
    const std::unique_ptr<ScreenSaverBlock> m_screenSaver; // held while running
    // Set by the engine's thread when it queues a drain, cleared by the drain:
    // one queued drain at a time, however many wakeups come.
    std::atomic<bool> m_drainQueued{false};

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

    // Requests whose answer the engine owes, and those waiting to be sent.
    int m_requestsUnanswered = 0;
    QList<Request> m_waiting;
    bool m_progressed = false;   // since the stall watch last looked
    bool m_fileSoundOff = false; // the open file plays with the silent output
    // The sound server did not answer the last check, and the user has been
    // told (once, until it answers again).
    bool m_soundServerSilent = false;
    QByteArray m_soundServerSocket; // where the silent server was asked
};
