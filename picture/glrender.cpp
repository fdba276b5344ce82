/*
 * Wraps the engine's OpenGL calls: create() builds a render context that finds its GL functions
 * through the context current at the time, and draw() renders into a framebuffer the caller names.
 * Nothing is kept here between calls, so the caller holds the render context and passes it back
 * for each frame.
 */
#include "picture/glrender.h"

#include <QOpenGLContext>
#include <mpv/render_gl.h>

namespace {

void* getProcAddress(void*, const char* name)
{
    // Without a current context every lookup gives null, so the caller makes one current before
    // create().
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

namespace glrender {

int create(mpv_handle* mpv, mpv_render_context** out)
{
    mpv_opengl_init_params glInit{&getProcAddress, nullptr};
    int advancedControl = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int rc = mpv_render_context_create(out, mpv, params);
    // A caller can then test the pointer alone.
    if (rc < 0)
        *out = nullptr;
    return rc < 0 ? rc : 0;
}

void draw(mpv_render_context* render, int fbo, QSize pixels, bool waitForTargetTime)
{
    mpv_opengl_fbo target{fbo, pixels.width(), pixels.height(), 0};
    int flipY = 1;
    int block = waitForTargetTime ? 1 : 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(render, params);
}

} // namespace glrender
