#pragma once

#include "player/mpvpicture.h"

#include <QBackingStore>
#include <QImage>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The picture converted by the engine on the CPU (its software renderer).
// Used where OpenGL is itself drawn on the CPU, which costs about twice as
// much.
//
// Each new frame is converted once, at the size it is shown and with its
// black bars, on a thread of the picture's own (the converter), into an
// image that the GUI thread then copies into the window's backing store and
// puts on the screen (on X11 through shared memory). A 1920x1080 conversion
// takes tens of milliseconds, which the GUI thread never waits for: menus,
// keys and the seek bar answer meanwhile.
//
// Threads:
//  - The converter makes every mpv_render_context_* call for this context
//    while it runs: updates and conversions. The render context is created
//    on the GUI thread before the converter starts, and freed on the GUI
//    thread after it has been joined.
//  - The engine's update callback (an engine thread) only sets a flag under
//    the mutex and wakes the converter.
//  - The GUI thread asks for conversions (draw(): the window's size in
//    pixels, whether it is exposed) and presents the converted images
//    (present(), queued by the converter); blanking, the backing store and
//    frameDrawn() are the GUI thread's alone.
//  - The converter never waits for the GUI thread (which calls the engine's
//    client API): it takes the mutex only to exchange requests and images,
//    never while converting, and allocates a new image rather than wait for
//    one to come back.
class SoftwarePicture final : public MpvPicture {
    Q_OBJECT
public:
    explicit SoftwarePicture(mpv_handle* mpv);
    // Stops the converter, then frees the render context.
    ~SoftwarePicture() override;

    // For tests: called on the converter just before each conversion.
    void setConversionHook(std::function<void()> hook);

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

    static void onEngineUpdate(void* self);
    void convertLoop();
    void convert(QImage& target);
    void present();
    void paintBlack();

    // GUI thread only.
    QBackingStore m_store;
    // The size the store's image was last drawn at: empty before the first
    // picture and after a resize.
    QSize m_drawn;
    bool m_wasBlank = false;

    // Under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_engineUpdated = false; // the engine announced an update
    bool m_redraw = false;        // the GUI thread asks for the frame again
    bool m_exposed = false;
    bool m_blank = false;
    QSize m_pixels; // the window's size in pixels, as last asked for
    quint64 m_blankEpoch = 0;
    Converted m_ready;            // converted, not yet taken by the GUI thread
    QImage m_spare;               // given back by the GUI thread, for reuse
    bool m_presentQueued = false; // a present() is queued on the GUI thread
    std::function<void()> m_hook;

    // Made last, so that everything above exists while it runs.
    std::thread m_converter;
};
