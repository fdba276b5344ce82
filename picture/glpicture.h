#pragma once

#include "picture/mpvpicture.h"

#include <QOffscreenSurface>
#include <memory>

class QOpenGLContext;

// The picture drawn by the engine through OpenGL, into the window's own
// surface, on the GUI thread. The GL context is the picture's own; an
// offscreen surface lets it be current while the window has no surface of
// its own yet (the render context is made at once) or none any more (the
// render context is freed last).
//
// Threads: the GUI thread is the render thread. It makes every
// mpv_render_context_* call of this picture, with the picture's GL context
// current: creating and freeing the render context (on the offscreen
// surface), and each update and render (on the window). The engine's update
// callback only queues the update onto the GUI thread (MpvPicture). While
// the engine waits for a frame to be drawn, the GUI thread makes no
// blocking call into the engine's client API: the engine waits for the
// render thread there, and both would stall.
//
// Timing: the engine hands each new frame over kHeadroomSeconds before it
// is due. It is rendered at once, and swapped onto the screen at its time,
// by a timer: the GUI thread never waits for it. The engine hands the next
// frame only once the swap is reported.
class GlPicture final : public MpvPicture {
    Q_OBJECT
public:
    explicit GlPicture(mpv_handle* mpv);
    ~GlPicture() override;

    bool releaseRenderContext() override;
    double headroom() const override;

protected:
    void draw() override;

private:
    bool makeCurrentOffscreen();
    // The rendered frame waiting for its time goes up now.
    void swapNow();

    static constexpr double kHeadroomSeconds = 0.02;

    std::unique_ptr<QOpenGLContext> m_context;
    QOffscreenSurface m_offscreen;
    bool m_leftRenderContext = false; // see releaseRenderContext()
    // A frame rendered ahead of its time: when it is due (the engine's
    // clock, microseconds; 0 when none waits), and the timer that swaps it.
    std::int64_t m_swapDue = 0;
    QTimer m_swapTimer;
};
