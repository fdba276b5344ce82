/*
 * Draws the engine's video in an OpenGL window through a render context tied to the window's GL
 * context. initializeGL() creates it, the engine's update callback queues repaints, and paintGL()
 * lets the engine draw or clears to black. The render context is freed by the destructor or when
 * the GL context is about to go, whichever comes first; a null m_render tells the later one that
 * nothing is left to do. The window also reports left clicks and hides an idle pointer.
 */
#include "platform/mpvpicture.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <mpv/render_gl.h>

#include <cstdio>

namespace {

// Looks the function up in the context current on the calling thread, and gives null where there
// is none.
void* getProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

MpvPicture::MpvPicture(mpv_handle* mpv) : QOpenGLWindow(NoPartialUpdate), m_mpv(mpv)
{
    setFlag(Qt::WindowDoesNotAcceptFocus);
    // Fires once after kPointerIdleMs without a restart; pointer moves restart it.
    m_pointerIdle.setSingleShot(true);
    m_pointerIdle.setInterval(kPointerIdleMs);
    connect(&m_pointerIdle, &QTimer::timeout, this, [this] { setCursor(Qt::BlankCursor); });
}

MpvPicture::~MpvPicture()
{
    // The GL context goes with the base class, after this body: by then this
    // object must no longer hear about it.
    disconnect(m_contextGoing);
    freeRenderContext();
    doneCurrent();
}

void MpvPicture::initializeGL()
{
    if (m_render)
        return;
    mpv_opengl_init_params glInit{&getProcAddress, nullptr};
    int advancedControl = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        // Without advanced control the engine paces frames itself; with it
        // and no mpv_render_context_update() calls, video stalls.
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int rc = mpv_render_context_create(&m_render, m_mpv, params);
    if (rc < 0) {
        std::fprintf(stderr, "vexlorin: cannot draw video: %s\n", mpv_error_string(rc));
        // With m_render null, paintGL() keeps painting black, and renderContextCreated() is not
        // raised.
        m_render = nullptr;
        return;
    }
    // Runs on an engine thread: only queue a repaint onto the GUI thread.
    mpv_render_context_set_update_callback(
        m_render,
        [](void* self) {
            auto* picture = static_cast<MpvPicture*>(self);
            // `picture` is also the context object, so Qt drops a queued repaint if the window is
            // destroyed before it runs.
            QMetaObject::invokeMethod(
                picture, [picture] { picture->update(); }, Qt::QueuedConnection);
        },
        this);
    // The GL context can go before this widget does (its window is destroyed).
    m_contextGoing = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        // The engine deletes its GL objects during the free, which needs their context current.
        makeCurrent();
        freeRenderContext();
        doneCurrent();
    });
    Q_EMIT renderContextCreated();
}

void MpvPicture::paintGL()
{
    if (!m_render || m_blank) {
        // The picture's own background, before the engine draws and while
        // blank.
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // Window sizes are in device-independent pixels, the framebuffer in real ones: 800x450 at a
    // ratio of 1.5 is drawn as 1200x675.
    const qreal ratio = devicePixelRatio();
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()),
                       static_cast<int>(width() * ratio), static_cast<int>(height() * ratio), 0};
    // OpenGL puts the origin of the window's framebuffer at the bottom left; without the flip the
    // picture would be upside down.
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(m_render, params);
    Q_EMIT frameDrawn();
}

void MpvPicture::setBlank(bool blank)
{
    if (blank == m_blank)
        return;
    m_blank = blank;
    update();
}

void MpvPicture::setPointerHidesWhenIdle(bool hides)
{
    if (hides) {
        m_pointerIdle.start();
    } else {
        m_pointerIdle.stop();
        unsetCursor();
    }
}

void MpvPicture::mouseMoveEvent(QMouseEvent* event)
{
    // A running timer or a blank pointer means that hiding is on; there is no separate flag. With
    // neither, moves leave the pointer alone.
    if (m_pointerIdle.isActive() || cursor().shape() == Qt::BlankCursor) {
        unsetCursor();
        m_pointerIdle.start();
    }
    QOpenGLWindow::mouseMoveEvent(event);
}

void MpvPicture::freeRenderContext()
{
    if (!m_render)
        return;
    // The free below goes ahead even when there is no GL context to make current.
    if (context() && isValid())
        makeCurrent();
    mpv_render_context_free(m_render);
    m_render = nullptr;
}

void MpvPicture::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QOpenGLWindow::mousePressEvent(event);
}

void MpvPicture::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the picture cancels the click. m_pressed is cleared before clicked() is
    // raised, so a slot finds the press finished.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       QRect(QPoint(0, 0), size()).contains(event->position().toPoint());
    m_pressed = false;
    QOpenGLWindow::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}
