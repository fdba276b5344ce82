#pragma once

#include "picture/mpvpicture.h"

#include <QBackingStore>
#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class XShmOutput;

// The picture converted by the engine on the CPU (its software renderer).
// Used where OpenGL is itself drawn on the CPU, which costs about twice as
// much.
//
// Each new frame is converted once, at the size it is shown and with its
// black bars, on a thread of the picture's own (the converter). A 1920x1080
// conversion takes tens of milliseconds, which the GUI thread never waits
// for: menus, keys and the seek bar answer meanwhile.
//
// Two ways to the screen:
//  - On X11 (direct), the converter converts into shared memory and puts it
//    on the window itself (XShmOutput), black too; the GUI thread only asks
//    and hears that a picture is up.
//  - Elsewhere, or where the X server cannot take it, the converter
//    converts into an image that the GUI thread copies into the window's
//    backing store and flushes.
//
// Threads:
//  - The converter makes every mpv_render_context_* call for this context
//    while it runs: updates and conversions. The render context is created
//    on the GUI thread before the converter starts, and freed on the GUI
//    thread after it has been joined.
//  - The engine's update callback (an engine thread) only sets a flag under
//    the mutex and wakes the converter.
//  - The GUI thread asks for conversions (draw(): the window's size in
//    pixels, whether it is exposed) and, on the image way, presents the
//    converted images (present(), queued by the converter); the backing
//    store and frameDrawn() are the GUI thread's alone. The output is the
//    converter's alone.
//  - The converter never waits for the GUI thread (which calls the engine's
//    client API): it takes the mutex only to exchange requests and images,
//    never while converting, and allocates a new image rather than wait for
//    one to come back. On the direct way it may wait for the X server to
//    finish its last put (at most 100 ms; a put takes a few).
class SoftwarePicture final : public MpvPicture {
    Q_OBJECT
public:
    explicit SoftwarePicture(mpv_handle* mpv);
    // Stops the converter, then frees the render context.
    ~SoftwarePicture() override;

    // For tests: called on the converter just before each conversion.
    void setConversionHook(std::function<void()> hook);
    // Whether pictures go the direct way (X11 shared memory, put by the
    // converter), rather than through the GUI thread's copy.
    bool drawsDirect() const;

protected:
    void draw() override;
    void showAgain() override;
    void exposeEvent(QExposeEvent* event) override;

private:
    // A converted picture on its way to the screen.
    struct Converted {
        QImage image;
        // m_blankEpoch when it was asked for: an image converted before a
        // change to or from blank is not shown.
        quint64 epoch = 0;
    };

    // What the converter was asked for in one turn, taken under the mutex.
    struct Request {
        bool frame = false; // the engine has a new frame
        bool asked = false; // the GUI thread asks for the picture anew
        bool again = false; // ... or for the last one again (an exposure)
        bool shows = false; // exposed, of some size
        bool blank = false;
        QSize pixels;
        std::uint32_t window = 0;
        quint64 epoch = 0;
    };

    static void onEngineUpdate(void* self);
    void convertLoop();
    // One turn of each way to the screen, called without the mutex; false
    // when the direct way failed and the image way takes over.
    bool drawDirect(const Request& request, const std::function<void()>& hook);
    void drawImage(const Request& request, const std::function<void()>& hook, QImage target);
    void convert(unsigned char* pixels, QSize size, std::size_t stride);
    void ask(bool again);
    void present();
    void announceDrawn();
    void paintBlack();

    // GUI thread only.
    QBackingStore m_store;
    // The size the store's image was last drawn at: empty before the first
    // picture and after a resize.
    QSize m_drawn;

    // Under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_engineUpdated = false; // the engine announced an update
    bool m_redraw = false;        // the GUI thread asks for the frame again
    bool m_again = false;         // the GUI thread asks for the last picture again
    bool m_exposed = false;
    bool m_blank = false;
    QSize m_pixels;             // the window's size in pixels, as last asked for
    std::uint32_t m_window = 0; // the native window, as last asked for
    // Pictures go the direct way; cleared for good when it fails.
    bool m_direct = false;
    bool m_drawnQueued = false; // an announceDrawn() is queued
    quint64 m_blankEpoch = 0;
    Converted m_ready;            // converted, not yet taken by the GUI thread
    QImage m_spare;               // given back by the GUI thread, for reuse
    bool m_presentQueued = false; // a present() is queued on the GUI thread
    std::function<void()> m_hook;

    // The converter's alone; made at its first picture on the direct way.
    std::unique_ptr<XShmOutput> m_output;

    // Made last, so that everything above exists while it runs.
    std::thread m_converter;
};
