#include "picture/glpicture.h"

#include "picture/glrender.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

GlPicture::GlPicture(mpv_handle* mpv)
    : MpvPicture(mpv, PicturePath::OpenGL), m_context(std::make_unique<QOpenGLContext>())
{
    setSurfaceType(QWindow::OpenGLSurface);
    m_context->setFormat(requestedFormat());
    if (!m_context->create())
        return;
    m_offscreen.setFormat(m_context->format());
    m_offscreen.create();
    if (!makeCurrentOffscreen())
        return;
    createRenderContext(&glrender::create);
    m_context->doneCurrent();
}

GlPicture::~GlPicture()
{
    releaseRenderContext();
}

bool GlPicture::releaseRenderContext()
{
    if (!renderContext())
        return !m_leftRenderContext;
    if (makeCurrentOffscreen()) {
        freeRenderContext();
        m_context->doneCurrent();
        return true;
    }
    // The GL context is lost (its display went): freeing the render context
    // now would have the engine delete its textures through no context at
    // all. Left as it is; the engine is kept too (see the base class).
    leaveRenderContext();
    m_leftRenderContext = true;
    return false;
}

bool GlPicture::makeCurrentOffscreen()
{
    return m_context->isValid() && m_offscreen.isValid() && m_context->makeCurrent(&m_offscreen);
}

void GlPicture::draw()
{
    // Nothing to draw with once the render context is released.
    if (!renderContext() || !m_context->makeCurrent(this))
        return;
    const bool blank = isBlank();
    std::int64_t due = 0;
    if (blank) {
        QOpenGLFunctions* gl = m_context->functions();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // The engine hands the frame over when it is due (no headroom()), so
        // it is drawn at once; the GUI thread never waits here.
        due = nextFrameDue();
        glrender::draw(renderContext(), static_cast<int>(m_context->defaultFramebufferObject()),
                       QSize(static_cast<int>(width() * devicePixelRatio()),
                             static_cast<int>(height() * devicePixelRatio())),
                       false);
    }
    m_context->swapBuffers(this);
    if (!blank)
        frameShown(due);
    Q_EMIT frameDrawn();
}
