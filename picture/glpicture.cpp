#include "picture/glpicture.h"

#include "picture/glrender.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <mpv/client.h>

#include <utility>

GlPicture::GlPicture(mpv_handle* mpv)
    : MpvPicture(mpv, PicturePath::OpenGL), m_context(std::make_unique<QOpenGLContext>())
{
    setSurfaceType(QWindow::OpenGLSurface);
    m_swapTimer.setSingleShot(true);
    m_swapTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_swapTimer, &QTimer::timeout, this, &GlPicture::swapNow);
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
    m_swapTimer.stop();
    releaseRenderContext();
}

double GlPicture::headroom() const
{
    return kHeadroomSeconds;
}

bool GlPicture::releaseRenderContext()
{
    // A frame waiting for its time is not shown any more.
    m_swapTimer.stop();
    m_swapDue = 0;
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
    // A frame still waiting for its time goes up first: what follows
    // (an exposure, a resize, black) is drawn over it at once.
    if (m_swapDue > 0)
        swapNow();
    const bool blank = isBlank();
    std::int64_t due = 0;
    if (blank) {
        QOpenGLFunctions* gl = m_context->functions();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    } else {
        due = nextFrameDue();
        glrender::draw(renderContext(), static_cast<int>(m_context->defaultFramebufferObject()),
                       QSize(static_cast<int>(width() * devicePixelRatio()),
                             static_cast<int>(height() * devicePixelRatio())),
                       false);
    }
    // A new frame ahead of its time: the drawing gets under way now and
    // goes up when it is due, within the headroom (a later time is not the
    // engine's frame pacing, and is not waited for).
    const std::int64_t early = due > 0 ? due - mpv_get_time_us(engine()) : 0;
    if (early >= 1000 && early <= static_cast<std::int64_t>(2 * kHeadroomSeconds * 1e6)) {
        m_context->functions()->glFlush();
        m_swapDue = due;
        m_swapTimer.start(static_cast<int>(early / 1000));
        return;
    }
    m_context->swapBuffers(this);
    if (!blank)
        frameShown(due);
    Q_EMIT frameDrawn();
}

void GlPicture::swapNow()
{
    m_swapTimer.stop();
    const std::int64_t due = std::exchange(m_swapDue, 0);
    if (due <= 0 || !renderContext())
        return;
    // The engine hears of the frame either way: it waits for that.
    if (!isExposed() || !m_context->makeCurrent(this)) {
        frameSkipped();
        return;
    }
    m_context->swapBuffers(this);
    frameShown(due);
    Q_EMIT frameDrawn();
}
