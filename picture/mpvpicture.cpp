/*
 * Holds what the drawing paths share: the engine's render context, frame reporting and the mouse.
 * The engine's callback queues onEngineUpdate(), which calls the subclass's draw() when a frame is
 * ready; exposures, resizes and blanking lead to draw() as well. The OpenGL draw() asks
 * nextFrameDue() for the frame's time and reports back through frameShown() or frameSkipped(). A
 * subclass that needs its GL context current for the freeing does that in its own destructor,
 * before the one here runs.
 */
#include "picture/mpvpicture.h"

#include "picture/glpicture.h"
#include "picture/softwarepicture.h"
#include "program/say.h"

#include <QExposeEvent>
#include <QMouseEvent>
#include <mpv/render.h>

// A constructor reports failure only by leaving the render context null, so that is tested here.
// OpenGL falls back to software; null comes back when software fails too.
MpvPicture* MpvPicture::create(PicturePath path, mpv_handle* mpv)
{
    if (path == PicturePath::OpenGL) {
        auto* picture = new GlPicture(mpv);
        if (picture->renderContext())
            return picture;
        delete picture;
    }
    auto* picture = new SoftwarePicture(mpv);
    if (picture->renderContext())
        return picture;
    delete picture;
    return nullptr;
}

MpvPicture::MpvPicture(mpv_handle* mpv, PicturePath path) : m_mpv(mpv), m_path(path)
{
    setFlag(Qt::WindowDoesNotAcceptFocus);
    m_pointerIdle.setSingleShot(true);
    m_pointerIdle.setInterval(kPointerIdleMs);
    connect(&m_pointerIdle, &QTimer::timeout, this, [this] { setCursor(Qt::BlankCursor); });
}

MpvPicture::~MpvPicture()
{
    // An OpenGL picture has freed its context by now, with GL current.
    freeRenderContext();
}

bool MpvPicture::createRenderContext(mpv_render_param* params, UpdateCallback onUpdate,
                                     void* context)
{
    return createRenderContext(
        [params](mpv_handle* mpv, mpv_render_context** made) {
            return mpv_render_context_create(made, mpv, params);
        },
        onUpdate, context);
}

bool MpvPicture::createRenderContext(
    const std::function<int(mpv_handle*, mpv_render_context**)>& make, UpdateCallback onUpdate,
    void* context)
{
    const int rc = make(m_mpv, &m_render);
    if (rc < 0) {
        say::line(
            QStringLiteral("cannot draw video: %1").arg(QString::fromUtf8(mpv_error_string(rc))));
        m_render = nullptr;
        return false;
    }
    // A caller's own callback gets `context` as it is and bypasses m_update, so onEngineUpdate()
    // is not queued for it.
    if (onUpdate) {
        mpv_render_context_set_update_callback(m_render, onUpdate, context);
        return true;
    }
    // Runs on an engine thread: only queue the update onto the GUI thread.
    mpv_render_context_set_update_callback(
        m_render,
        [](void* self) {
            auto* picture = static_cast<MpvPicture*>(self);
            picture->m_update.ask(picture, [picture] { picture->onEngineUpdate(); });
        },
        this);
    return true;
}

void MpvPicture::freeRenderContext()
{
    if (!m_render)
        return;
    // No engine thread may call back into this picture from now on.
    mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
    mpv_render_context_free(m_render);
    m_render = nullptr;
}

// Forgets the context without freeing it. With m_render null, the destructor's freeRenderContext()
// does nothing, and updates still queued return early.
void MpvPicture::leaveRenderContext()
{
    if (!m_render)
        return;
    mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
    m_render = nullptr;
}

// The engine's update call comes first in the condition, so it is made even while the window is
// hidden; only the drawing depends on exposure.
void MpvPicture::onEngineUpdate()
{
    if (!m_render)
        return;
    // Drawn at once rather than at the toolkit's next update, which comes a
    // few milliseconds later: the engine's own thread waits for the frame.
    if ((mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME) && isExposed())
        draw();
}

std::int64_t MpvPicture::nextFrameDue() const
{
    mpv_render_frame_info info{};
    if (!m_render ||
        mpv_render_context_get_info(m_render, {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info}) < 0)
        return 0;
    const bool newFrame = (info.flags & MPV_RENDER_FRAME_INFO_PRESENT) &&
                          !(info.flags & MPV_RENDER_FRAME_INFO_REDRAW);
    // A redraw of the old frame counts as 0, like no frame at all, so it is neither held back nor
    // measured for pace.
    return newFrame ? info.target_time : 0;
}

void MpvPicture::frameShown(std::int64_t due)
{
    // Told after every new frame rendered, shown or not (see frameSkipped()):
    // the engine counts on it once it has heard it at all.
    mpv_render_context_report_swap(m_render);
    // Lateness in microseconds: due at 5000000 and shown at 5003000 gives 3000; a negative value
    // means early.
    if (due > 0)
        m_pace.shown(mpv_get_time_us(m_mpv) - due);
}

void MpvPicture::frameSkipped()
{
    mpv_render_context_report_swap(m_render);
    m_pace.skipped();
}

void MpvPicture::showAgain()
{
    draw();
}

bool MpvPicture::event(QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest) {
        if (isExposed())
            draw();
        return true;
    }
    return QWindow::event(event);
}

void MpvPicture::exposeEvent(QExposeEvent*)
{
    if (isExposed())
        showAgain();
}

void MpvPicture::resizeEvent(QResizeEvent* event)
{
    QWindow::resizeEvent(event);
    // Only asks for a drawing; it happens when the UpdateRequest reaches event().
    requestUpdate();
}

void MpvPicture::setBlank(bool blank)
{
    if (blank == m_blank)
        return;
    m_blank = blank;
    requestUpdate();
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
    // A running timer or an already blank cursor means hiding is on. With neither, the cursor is
    // left alone and no timer starts.
    if (m_pointerIdle.isActive() || cursor().shape() == Qt::BlankCursor) {
        unsetCursor();
        m_pointerIdle.start();
    }
    QWindow::mouseMoveEvent(event);
}

void MpvPicture::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QWindow::mousePressEvent(event);
}

void MpvPicture::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs press and release of the left button, the release inside the window: at a
    // width of 640, x may round to 0 through 639.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       QRect(QPoint(0, 0), size()).contains(event->position().toPoint());
    m_pressed = false;
    QWindow::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}
