#include "picture/glpicture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <mpv/render_gl.h>

namespace {

void* getProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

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
    mpv_opengl_init_params glInit{&getProcAddress, nullptr};
    int advancedControl = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        // Without advanced control the engine paces frames itself; with it
        // and no mpv_render_context_update() after every update, video stalls.
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    createRenderContext(params);
    m_context->doneCurrent();
}

GlPicture::~GlPicture()
{
    if (renderContext() && makeCurrentOffscreen()) {
        freeRenderContext();
        m_context->doneCurrent();
    }
}

bool GlPicture::makeCurrentOffscreen()
{
    return m_context->isValid() && m_offscreen.isValid() && m_context->makeCurrent(&m_offscreen);
}

void GlPicture::draw()
{
    if (!m_context->makeCurrent(this))
        return;
    if (isBlank()) {
        QOpenGLFunctions* gl = m_context->functions();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    } else {
        const qreal ratio = devicePixelRatio();
        mpv_opengl_fbo fbo{static_cast<int>(m_context->defaultFramebufferObject()),
                           static_cast<int>(width() * ratio), static_cast<int>(height() * ratio),
                           0};
        int flipY = 1;
        // The frame is drawn when it is due; the GUI thread never waits here.
        int block = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(renderContext(), params);
    }
    m_context->swapBuffers(this);
    Q_EMIT frameDrawn();
}
