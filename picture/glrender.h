#pragma once

#include <QSize>

struct mpv_handle;
struct mpv_render_context;
struct mpv_render_param;

// The engine's OpenGL renderer as the program uses it, in one place for the
// picture and for the benchmark that measures it against a bare view.
// Every call needs the GL context it concerns current on the calling thread
// (render_gl.h).
namespace glrender {

// Creates the render context for `mpv` in the current GL context, GL
// functions looked up there. Without advanced control: the engine paces
// frames itself (with it, and no mpv_render_context_update() after every
// update, video stalls). The engine's error code on failure, else 0.
int create(mpv_handle* mpv, mpv_render_context** out);

// Draws the current frame into framebuffer `fbo` of `pixels`, flipped
// upside down: a window's framebuffer has its origin at the bottom left.
// `waitForTargetTime`: whether the call may wait until the frame is due
// (the engine's default); the picture never waits on the GUI thread.
void draw(mpv_render_context* render, int fbo, QSize pixels, bool waitForTargetTime);

} // namespace glrender
