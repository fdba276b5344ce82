#pragma once

#include <QImage>
#include <QSize>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Everything the threads of a software picture share, behind one lock: what
// the GUI thread asks for, what the engine announced, and the images on their
// way between the converter and the GUI thread. Each actor has its own
// methods, and no one else touches the lock.
//
// One notion of blank: the blank state as last asked, with an epoch that
// counts its changes. A conversion carries the epoch and the size it was
// asked at (its Turn); once either has changed, it is no longer wanted and is
// never put or shown, and the ask that changed them has woken the converter
// for the picture now wanted.
//
// Threads:
//  - The engine's update callback (an engine thread): frameArrived().
//  - The GUI thread: setView(), ask(), askAgain(), prepare(), endPrepare(),
//    take(), giveBack(), drawnHeard(), direct(), quit().
//  - The converter: next(), hold(), stillWanted(), publish(), giveBack(),
//    drawnDirect(), giveUpDirect().
//  - Every method holds the lock only to copy or move a few fields (images
//    are moved, never copied), so no one waits for long on it. The only
//    waits are the converter's: in next(), for its next turn (unbounded,
//    until a frame, an ask or quit() comes), and in hold(), until a
//    converted frame is due.
class PictureMailbox {
public:
    // The window as the GUI thread sees it when it asks.
    struct View {
        QSize pixels;             // its size in device pixels
        std::uint32_t window = 0; // its native id (X11), 0 elsewhere
        bool blank = false;       // plain black, whatever the engine holds
    };

    // One turn of the converter: what was asked since its last turn, and the
    // window's state as last asked.
    struct Turn {
        bool quit = false;  // nothing else is set: the converter ends
        bool frame = false; // the engine announced an update (frameArrived())
        bool asked = false; // the GUI thread asked for the picture anew (ask())
        bool again = false; // ... or for the last one again (askAgain())
        bool exposed = false;
        bool blank = false;
        QSize pixels;
        std::uint32_t window = 0;
        quint64 epoch = 0;   // the blank epoch
        bool direct = false; // the converter puts pictures itself
        // The image way: an image given back, to convert into when its size
        // fits (null, or of another size, otherwise); giveBack() when unused.
        QImage spare;
        // Set by the converter once it has asked the engine: when the new
        // frame is to be on the screen, on the engine's clock
        // (mpv_get_time_us(), microseconds); 0 where the engine gives no
        // time (a redraw of the frame it holds).
        std::int64_t due = 0;
        // The direct way: the GUI thread asked for the picture at this size,
        // which the window is about to take (prepare()); empty otherwise.
        QSize prepare;
        // ... and the window has not taken it yet (until endPrepare()).
        bool preparing = false;

        // What the converter does in a turn.
        enum class Work {
            Nothing,     // nothing to show, or nothing new to show
            Black,       // black over the window (the direct way)
            PutAgain,    // the last picture put again, unconverted (the direct
                         // way), where it is of the window's size
            Convert,     // the engine's frame converted at `pixels`, then put
                         // (direct) or published (image way)
            Prepare,     // the engine's frame converted at `prepare`, kept
                         // unput for the window's new size (the direct way)
            Wait,        // nothing until the window has the prepared size: a
                         // conversion now would overwrite the prepared picture
            PutPrepared, // the prepared picture put, the window having its
                         // size; then a new frame converted as by Convert
        };
        // The turn's work, `frame` being what the engine confirmed.
        // `putEpoch`: the blank epoch of the picture the direct way last put;
        // `prepared`: the size of the picture prepared and not yet put
        // (empty: none).
        Work work(quint64 putEpoch, QSize prepared = QSize()) const;
        // How long a picture converted in this turn is held before it goes to
        // the screen, `nowUs` on the engine's clock: a new frame until it is
        // due, kMostHeld at most, also where the GUI thread asked for the
        // picture (its exposure or new size shows the new frame, at its
        // time, as the engine's own outputs do); a redraw not at all.
        std::chrono::microseconds hold(std::int64_t nowUs) const;

        bool shows() const { return exposed && !pixels.isEmpty(); }
    };
    // The engine waits this long for a frame to be put (its swap reported);
    // a frame due later than that is a wrong time, not one to wait for.
    static constexpr std::chrono::microseconds kMostHeld{200000};

    // A converted picture the GUI thread takes.
    struct Taken {
        QImage image; // null when none is to be shown
        // One was converted but no longer fits the window (another size, or a
        // blank change since): the GUI thread asks anew.
        bool stale = false;
    };

    // `direct`: pictures go the direct way, put by the converter, until it
    // gives it up.
    explicit PictureMailbox(bool direct);
    PictureMailbox(const PictureMailbox&) = delete;
    PictureMailbox& operator=(const PictureMailbox&) = delete;

    // Engine thread: a new frame, or a wish to draw again; wakes the converter.
    void frameArrived();

    // GUI thread: the window changed (resized, exposed or hidden). Noted
    // without asking for a picture or waking the converter, so that a
    // conversion for the old size or blank state is no longer wanted from
    // now on; the caller asks soon after (a resize brings an update).
    void setView(const View& view, bool exposed);
    // GUI thread: asks for the picture anew in `view` (exposed). False where
    // the GUI thread paints the black itself (blank on the image way); the
    // converter is not woken then.
    bool ask(const View& view);
    // GUI thread: asks for the last picture again (an exposure), which the
    // converter puts unconverted where it can. Only on the direct way: false
    // on the image way, where the GUI thread's own store holds it.
    bool askAgain(const View& view);
    // GUI thread, direct way: asks for the current picture converted at
    // `pixels`, the size the window is about to take, and kept unput until
    // it has taken it; the converter holds back meanwhile. Ends with
    // endPrepare(), once the window has its new size or will not take it.
    void prepare(QSize pixels);
    void endPrepare();
    // GUI thread: the converted picture to show, when it is of `view`'s size
    // and was asked since the last blank change; one that is not is kept for
    // reuse. Clears the present-queued flag (see publish()).
    Taken take(const View& view);
    // GUI thread or converter: an image to convert into again.
    void giveBack(QImage image);
    // GUI thread: the announcement queued by drawnDirect() is being made.
    void drawnHeard();
    // GUI thread: whether pictures still go the direct way.
    bool direct() const;
    // GUI thread: ends the converter; its next() returns a quit turn.
    void quit();

    // Converter: waits for its next turn (see Threads).
    Turn next();
    // Converter: holds a picture converted for `turn` for `time`, unless it is
    // no longer wanted meanwhile (see stillWanted()) or quit() comes; true
    // when it is still wanted at the end.
    bool hold(const Turn& turn, std::chrono::microseconds time);
    // Converter: whether a picture converted for `turn` is still wanted: the
    // size and the blank epoch unchanged since. Asked right before putting.
    bool stillWanted(const Turn& turn) const;
    // Converter, image way: publishes `image`, converted for `turn`, for the
    // GUI thread to take; one not yet taken is superseded. A picture no
    // longer wanted is kept for reuse instead. True when the caller is to
    // queue a take on the GUI thread (none is queued yet).
    bool publish(const Turn& turn, QImage image);
    // Converter, direct way: a picture or black is on the screen. True when
    // the caller is to queue the announcement (none is queued yet).
    bool drawnDirect();
    // Converter: the X server cannot take pictures; the image way for good,
    // the picture asked anew.
    void giveUpDirect();

private:
    void note(const View& view); // under the lock
    bool wanted(const Turn& turn) const;
    void keep(QImage image);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_frame = false;
    bool m_asked = false;
    bool m_again = false;
    QSize m_prepare;
    bool m_preparing = false;
    bool m_exposed = false;
    bool m_blank = false;
    QSize m_pixels;
    std::uint32_t m_window = 0;
    quint64 m_epoch = 0;
    bool m_direct;
    bool m_presentQueued = false;
    bool m_drawnQueued = false;
    // Published, not yet taken, and the epoch it was asked in.
    QImage m_ready;
    quint64 m_readyEpoch = 0;
    QImage m_spare;
};
