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
class GlPicture final : public MpvPicture {
    Q_OBJECT
public:
    explicit GlPicture(mpv_handle* mpv);
    ~GlPicture() override;

protected:
    void draw() override;

private:
    bool makeCurrentOffscreen();

    std::unique_ptr<QOpenGLContext> m_context;
    QOffscreenSurface m_offscreen;
};
