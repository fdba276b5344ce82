#pragma once

#include "picture/mpvpicture.h"
#include "picture/picturemailbox.h"

#include <QBackingStore>
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class XShmOutput;

// The picture converted by the engine on the CPU (its software renderer).
// Used where OpenGL is itself drawn on the CPU, which costs about twice as
// much.
//
// Each new frame is converted once, at the size it is shown and with its
// black bars, on a thread of the picture's own (the converter). A 1920x1080
// conversion takes tens of milliseconds, which the GUI thread never waits
// for: menus, keys and the seek bar answer meanwhile. The engine hands each
// frame over ahead of its time (headroom()); the converter converts it at
// once and holds it until it is due, so that frames reach the screen at
// their times however long each conversion took. A resize or a blank change
// ends the hold: the frame is dropped, and the picture at the new size or
// black is put at once.
//
// Two ways to the screen:
//  - On X11 (direct), the converter converts into shared memory and puts it
//    on the window itself (XShmOutput), black too; the GUI thread only asks
//    and hears that a picture is up.
//  - Elsewhere, or where the X server cannot take it, the converter
//    converts into an image that the GUI thread copies into the window's
//    backing store and flushes.
//
// Threads (what they share is a PictureMailbox, which holds its lock):
//  - The converter makes every mpv_render_context_* call for this context
//    while it runs: updates and conversions. The render context is created
//    on the GUI thread before the converter starts, and freed on the GUI
//    thread after it has been joined.
//  - The engine's update callback (an engine thread) only tells the mailbox
//    that a frame arrived.
//  - The GUI thread asks for pictures (the window's size in pixels, its id,
//    whether it is exposed or blank) and, on the image way, presents the
//    converted images (present(), queued by the converter); the backing
//    store and frameDrawn() are the GUI thread's alone. The output is the
//    converter's alone.
//  - The GUI thread never waits for the converter. The converter never
//    waits for the GUI thread (which calls the engine's client API), and
//    allocates a new image rather than wait for one to come back. It waits
//    for its next turn in the mailbox, in the engine's conversion, and, on
//    the direct way, on the X server (xshmoutput.h: bounded but for the
//    connection's making, and a server that does not answer in time gives
//    the direct way up for good).
class SoftwarePicture final : public MpvPicture {
    Q_OBJECT
public:
    explicit SoftwarePicture(mpv_handle* mpv);
    // Stops the converter, then frees the render context.
    ~SoftwarePicture() override;

    // Each new frame is handed over this long before it is due (the
    // engine's default), converted at once, and put at its time.
    double headroom() const override;
    static constexpr double kHeadroomSeconds = 0.05;

    // The direct way only: the next resize to `pixels` shows its picture at
    // once, converted now (see MpvPicture).
    bool prepare(QSize pixels) override;
    bool endPrepare() override;

    // For tests: called on the converter just before each conversion.
    void setConversionHook(std::function<void()> hook);
    // Whether pictures go the direct way (X11 shared memory, put by the
    // converter), rather than through the GUI thread's copy.
    bool drawsDirect() const;

protected:
    void draw() override;
    void showAgain() override;
    void exposeEvent(QExposeEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;

private:
    using Hook = std::function<void()>;

    static void onEngineUpdate(void* self);
    void convertLoop();
    // The two ways to the screen, one turn each, on the converter. putDirect()
    // is false when the X server cannot take pictures.
    bool putDirect(const PictureMailbox::Turn& turn, const Hook* hook);
    void putImage(PictureMailbox::Turn& turn, const Hook* hook);
    void convert(unsigned char* pixels, QSize size, std::size_t stride);
    void answerPrepare(QSize size, bool ready);
    void dropPrepared();
    void announceDrawnSoon();
    PictureMailbox::View view();
    void present();
    void announceDrawn();
    void paintBlack();

    // GUI thread only.
    QBackingStore m_store;
    // The size the store's image was last drawn at: empty before the first
    // picture and after a resize.
    QSize m_drawn;
    // The size asked for by prepare(), until endPrepare(); the size whose
    // prepared picture endPrepare() put up, until the resize to it comes.
    QSize m_preparedFor;
    QSize m_tookPrepared;

    PictureMailbox m_mailbox;
    // Set by the GUI thread, read by the converter at each turn.
    std::shared_ptr<const Hook> m_hook;

    // The converter's alone; made at its first picture on the direct way.
    std::unique_ptr<XShmOutput> m_output;
    // The blank epoch of the picture the output last put.
    quint64 m_putEpoch = 0;
    // The picture converted by a prepare turn and not yet put: its size
    // (empty: none) and, for a new frame, when it was due.
    struct Prepared {
        QSize size;
        std::int64_t due = 0;
    };
    Prepared m_prepared;
    // A frame left to the engine while waiting for a prepared size.
    bool m_framePending = false;

    // Made last, so that everything above exists while it runs.
    std::thread m_converter;
};
