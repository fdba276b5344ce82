/*
 * Picks the OpenGL or the software path by the renderer name that a throwaway context reports.
 * chosen() probes on its first call and keeps the answer in g_path; force() sets that answer
 * directly, before or after a probe.
 */
#include "platform/picturepath.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <optional>

namespace picturepath {

namespace {

std::optional<PicturePath> g_path;

} // namespace

PicturePath probe()
{
    QOpenGLContext context;
    if (!context.create())
        return PicturePath::Software;
    QOffscreenSurface surface;
    // Taken from the created context, since makeCurrent() needs a surface with a compatible
    // format.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return PicturePath::Software;
    const auto* renderer =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is current, as the string belongs to the GL implementation.
    const QByteArray name = renderer ? QByteArray(renderer) : QByteArray();
    context.doneCurrent();
    // An unreadable name counts as software.
    return name.isEmpty() || isSoftwareRenderer(name) ? PicturePath::Software
                                                      : PicturePath::OpenGL;
}

PicturePath chosen()
{
    if (!g_path)
        g_path = probe();
    return *g_path;
}

void force(PicturePath path)
{
    g_path = path;
}

const char* name(PicturePath path)
{
    return path == PicturePath::OpenGL ? "opengl" : "software";
}

bool isSoftwareRenderer(const QByteArray& renderer)
{
    const QByteArray lower = renderer.toLower();
    for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (lower.contains(rasteriser))
            return true;
    }
    return false;
}

} // namespace picturepath
