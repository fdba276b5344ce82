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
class GlPicture final : public MpvPicture {
    Q_OBJECT
public:
    explicit GlPicture(mpv_handle* mpv);
    ~GlPicture() override;

    bool releaseRenderContext() override;

protected:
    void draw() override;

private:
    bool makeCurrentOffscreen();

    std::unique_ptr<QOpenGLContext> m_context;
    QOffscreenSurface m_offscreen;
    bool m_leftRenderContext = false; // see releaseRenderContext()
};
