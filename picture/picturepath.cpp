#include "picture/picturepath.h"

#include "posix/boundedcheck.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace picturepath {

namespace {

// A probe that takes longer is taken to have failed: OpenGL that slow to
// start is no use for video.
constexpr std::chrono::milliseconds kProbeTimeout{5000};
// How long the probe's process, once ended, is waited for to be gone (so
// that it does not stay for the run as an ended process): the system takes
// milliseconds, unless the process is stuck in the driver.
constexpr std::chrono::milliseconds kProbeEndBound{1000};
// GL_RENDERER, from GL/gl.h.
constexpr unsigned kGlRenderer = 0x1F01;

std::optional<PicturePath> g_path;
// The probe under way.
std::optional<bounded::ChildCheck> g_probe;

// Whether the program runs on Wayland: the choice of platform is made, in
// QT_QPA_PLATFORM, before anything here is asked.
bool onWayland()
{
    return qgetenv("QT_QPA_PLATFORM").startsWith("wayland");
}

template <typename Function>
Function eglFunction(PFNEGLGETPROCADDRESSPROC getProc, const char* name)
{
    return reinterpret_cast<Function>(getProc(name));
}

} // namespace

bool displayRendersDirectly()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool direct = false;
    if (!xcb_connection_has_error(connection)) {
        for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
            const auto cookie = xcb_query_extension(
                connection, static_cast<std::uint16_t>(std::strlen(extension)), extension);
            xcb_query_extension_reply_t* reply =
                xcb_query_extension_reply(connection, cookie, nullptr);
            direct = direct || (reply && reply->present);
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return direct;
}

QByteArray openGlRenderer()
{
    void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    const auto getProc =
        library ? reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(library, "eglGetProcAddress"))
                : nullptr;
    if (!getProc)
        return {};
    const auto getDisplay =
        eglFunction<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProc, "eglGetPlatformDisplayEXT");
    const auto initialize = eglFunction<PFNEGLINITIALIZEPROC>(getProc, "eglInitialize");
    const auto bindApi = eglFunction<PFNEGLBINDAPIPROC>(getProc, "eglBindAPI");
    const auto chooseConfig = eglFunction<PFNEGLCHOOSECONFIGPROC>(getProc, "eglChooseConfig");
    const auto createPbuffer =
        eglFunction<PFNEGLCREATEPBUFFERSURFACEPROC>(getProc, "eglCreatePbufferSurface");
    const auto createContext = eglFunction<PFNEGLCREATECONTEXTPROC>(getProc, "eglCreateContext");
    const auto makeCurrent = eglFunction<PFNEGLMAKECURRENTPROC>(getProc, "eglMakeCurrent");
    const auto terminate = eglFunction<PFNEGLTERMINATEPROC>(getProc, "eglTerminate");
    const auto releaseThread = eglFunction<PFNEGLRELEASETHREADPROC>(getProc, "eglReleaseThread");
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = eglFunction<GetString>(getProc, "glGetString");
    if (!getDisplay || !initialize || !bindApi || !chooseConfig || !createPbuffer ||
        !createContext || !makeCurrent || !terminate || !releaseThread || !getString)
        return {};

    // A null native display: the one $DISPLAY names, or on Wayland the
    // compositor $WAYLAND_DISPLAY names (Mesa connects to it itself).
    const EGLDisplay display =
        getDisplay(onWayland() ? EGL_PLATFORM_WAYLAND_KHR : EGL_PLATFORM_X11_KHR, nullptr, nullptr);
    if (display == EGL_NO_DISPLAY || !initialize(display, nullptr, nullptr))
        return {};
    QByteArray renderer;
    // Mesa's Wayland platform has no pbuffers: there the context is made
    // current without a surface (EGL_KHR_surfaceless_context, which every
    // Mesa driver has).
    const bool surfaceless = onWayland();
    const EGLint wanted[] = {EGL_SURFACE_TYPE, surfaceless ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (bindApi(EGL_OPENGL_API) && chooseConfig(display, wanted, &config, 1, &found) && found > 0) {
        const EGLSurface surface =
            surfaceless ? EGL_NO_SURFACE : createPbuffer(display, config, size);
        const EGLContext context = createContext(display, config, EGL_NO_CONTEXT, nullptr);
        if ((surfaceless || surface != EGL_NO_SURFACE) && context != EGL_NO_CONTEXT &&
            makeCurrent(display, surface, surface, context)) {
            if (const unsigned char* name = getString(kGlRenderer))
                renderer = reinterpret_cast<const char*>(name);
            makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
    }
    // Nothing of it stays current: a thread can have only one API's context
    // current, and the caller may go on to use OpenGL through GLX.
    terminate(display);
    releaseThread();
    return renderer;
}

namespace {

// The probe's question, asked in a process of its own: the renderer's
// name; empty where OpenGL here can only be software, or does not work.
QByteArray probedRenderer()
{
    // Without direct rendering, or where the user has asked Mesa for its
    // software rasteriser, OpenGL here is software: no need to load it.
    // Wayland has no indirect rendering: the renderer's name alone tells.
    const bool software = !qEnvironmentVariableIsEmpty("LIBGL_ALWAYS_SOFTWARE") &&
                          qgetenv("LIBGL_ALWAYS_SOFTWARE") != "0";
    const bool direct = onWayland() || displayRendersDirectly();
    return software || !direct ? QByteArray() : openGlRenderer();
}

} // namespace

void beginProbe()
{
    // In a child process: loading the OpenGL driver may crash, and what
    // the OpenGL stack says on stderr is not for the user.
    if (!g_probe)
        g_probe.emplace(probedRenderer);
}

PicturePath probe()
{
    beginProbe();
    // Software when no answer comes in time, or the probe failed.
    const bounded::Answer answer = g_probe->wait(bounded::Clock::now() + kProbeTimeout);
    const QByteArray name = answer == bounded::Answer::Works ? g_probe->reply() : QByteArray();
    g_probe.reset();
    // Reaped here: nothing would later.
    bounded::ChildCheck::reapEnded(bounded::Clock::now() + kProbeEndBound);
    return name.isEmpty() || isSoftwareRenderer(name) ? PicturePath::Software : PicturePath::OpenGL;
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
