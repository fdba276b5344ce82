#pragma once

#include "player/requestqueue.h"
#include "program/guithread.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event;

// One engine (libmpv) and the conversation with it: start-up with the
// program's options, the asynchronous requests the player makes (typed
// verbs below), and the engine's events, drained and handed on as typed
// signals. It knows nothing of files being opened or of what the window
// sees; the player (MpvPlayer) does.
//
// Threads:
//  - Every call of the engine's client API made here is made on the GUI
//    thread (the thread the session was made on). Start-up (the
//    constructor, turnUpright(), giveHeadroom()) uses synchronous calls, before any file is
//    open. From then on none blocks on the engine's core: requests are
//    asynchronous, properties are observed or asked for asynchronously. The
//    one exception is the hook that turns pictures upright: while the
//    engine waits on that hook, the session reads the track list and sets
//    the filters with synchronous calls, which the engine answers at once.
//  - The engine's wakeup callback (any engine thread) only queues one drain
//    onto the GUI thread (QueuedOnce); the drain reads every event there is.
//  - handle() is for the picture, whose render context is made, used and
//    freed as render.h says (see MpvPicture): on the GUI thread for OpenGL,
//    on the picture's converter thread for the software renderer.
//  - The engine is destroyed with the session (unless keepEngineAtExit()),
//    after its picture: taking it down waits for the engine's core (see
//    MpvPlayer's destructor for the sound server that could hold it).
//
// Signals are emitted from the drain, directly: a receiver may call the
// verbs again.
//
// What the engine refuses at start-up that the program cannot do without
// (creating it, its options, initialising it) throws std::runtime_error
// from the constructor. What the program can go without (a decoder thread
// count, an observed property, the upright hook) is said once on stderr and
// the session goes on.
class EngineSession final : public QObject {
    Q_OBJECT
public:
    // Requests sent to the engine and not yet answered, at most. The engine
    // refuses requests once 1000 answers are owed to it; beyond this bound
    // a request waits, and only the latest of each kind is sent.
    static constexpr int kMaxUnanswered = 64;
    // The engine's error codes the player reports as its own.
    static constexpr int kLoadingFailed = -13; // MPV_ERROR_LOADING_FAILED
    static constexpr int kNothingToPlay = -16; // MPV_ERROR_NOTHING_TO_PLAY

    // What ask() asks for: the picture as the engine will show it.
    enum class Asked : unsigned { Width = 1, Height, Rotation, Duration };
    // Why a playlist entry ended.
    enum class Ended { AtEnd, Error, Other };

    explicit EngineSession(QObject* parent = nullptr);
    ~EngineSession() override;

    mpv_handle* handle() const { return m_mpv.get(); }
    // The engine's words for one of its error codes.
    static QString errorText(int code);

    // Opens `path` in place of what is open, with per-file `options`
    // ("name=%len%value,..."); loaded() answers with `generation`.
    void load(const QByteArray& path, const QByteArray& options, std::uint64_t generation);
    // Closes what is open (the picture keeps its last frame).
    void stop();
    // Exactly to `seconds`; playbackRestarted() when it lands.
    void seek(double seconds);
    void setPaused(bool paused);
    // The engine's volume, percent (volumescale.h converts).
    void setVolume(double percent);
    // The sound output for the rest of the open file.
    void setSoundOutput(const QByteArray& output);
    // Opens the sound output again, trying the outputs in their order: after
    // one failed and the engine fell back to the null output.
    void reloadSoundOutput();
    // The picture's size, its rotation and the duration; each answered()
    // with `generation`.
    void ask(std::uint64_t generation);

    // From now on the engine hands every frame upright to the picture (which
    // cannot turn it): planned at each file's open, before its tracks are
    // chosen (upright.h). For the software picture.
    void turnUpright();
    // From now on each frame is handed to the picture `seconds` before it is
    // due (MpvPicture::headroom()).
    void giveHeadroom(double seconds);

    // Requests not yet answered (see kMaxUnanswered).
    int unanswered() const { return m_requests.unanswered(); }

    // Keeps the engine alive when the session goes: a render context of its
    // picture could not be freed, and libmpv aborts the program when the
    // engine is destroyed before its render contexts (render.h calls that
    // undefined; the library checks it and aborts).
    void keepEngineAtExit() { m_keepAtExit = true; }

Q_SIGNALS:
    // Any event from the engine's core: it is not stuck.
    void progressed();
    // The answer to load(): the playlist entry it made, or an error (< 0).
    void loaded(std::uint64_t generation, int error, std::int64_t entry);
    void fileStarted(std::int64_t entry);
    void fileLoaded();
    void videoReconfigured();
    // Playing (re)started: after an open, after a seek landed.
    void playbackRestarted();
    void fileEnded(std::int64_t entry, EngineSession::Ended why, int error);
    // An answer to ask(); no value when the engine has none.
    void answered(std::uint64_t generation, EngineSession::Asked what, std::optional<double> value);
    // Observed: at the last picture (the engine has paused there), and the
    // position (seconds; no value when unknown).
    void endReached(bool atEnd);
    void timeChanged(std::optional<double> seconds);
    // The sound output the engine plays into (its name, such as "pulse" or
    // "null"; empty with none, as with no file or no sound track).
    void soundOutputChanged(const QByteArray& name);
    // The engine's last error message, for the report of a failed open.
    void errorLogged(const QString& text);

private:
    using Verb = RequestQueue::Verb;
    // Through the queue (requestqueue.h): `send` is an mpv_*_async call.
    void request(Verb verb, std::function<int(mpv_handle*)> send, unsigned detail = 0);
    void drain();
    // Hands one event on as its signal.
    void dispatch(const mpv_event& event);
    // dispatch() of an observed property's change, and of a hook's event.
    void observedChanged(const mpv_event& event);
    void hookReached(const mpv_event& event);
    void planUpright();

    struct EngineDeleter {
        void operator()(mpv_handle* mpv) const;
    };
    std::unique_ptr<mpv_handle, EngineDeleter> m_mpv;
    QueuedOnce m_drain;
    RequestQueue m_requests{kMaxUnanswered};
    bool m_keepAtExit = false;
};
