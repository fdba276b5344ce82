#include "picture/picturepath.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace picturepath {

namespace {

// A probe that takes longer is taken to have failed (ms): OpenGL that slow
// to start is no use for video.
constexpr int kProbeTimeoutMs = 5000;
// GL_RENDERER, from GL/gl.h.
constexpr unsigned kGlRenderer = 0x1F01;

std::optional<PicturePath> g_path;
// The probe under way: its process, and the pipe it answers on.
pid_t g_probe = -1;
int g_answer = -1;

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

// The probe's process: answers on `fd` with the renderer's name (nothing
// for software) and ends, running nothing of the parent's at exit. What the OpenGL stack says on
// stderr is dropped: nothing there is for the user.
[[noreturn]] void answer(int fd)
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        ::dup2(null, STDERR_FILENO);
    // Without direct rendering, or where the user has asked Mesa for its
    // software rasteriser, OpenGL here is software: no need to load it.
    // Wayland has no indirect rendering: the renderer's name alone tells.
    const bool software = !qEnvironmentVariableIsEmpty("LIBGL_ALWAYS_SOFTWARE") &&
                          qgetenv("LIBGL_ALWAYS_SOFTWARE") != "0";
    const bool direct = onWayland() || displayRendersDirectly();
    const QByteArray name = software || !direct ? QByteArray() : openGlRenderer();
    const char* data = name.constData();
    std::size_t left = static_cast<std::size_t>(name.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
}

// The answer of the probe under way; Software when there is none in time.
PicturePath finishProbe()
{
    QByteArray name;
    char buffer[256];
    pollfd wait{g_answer, POLLIN, 0};
    while (::poll(&wait, 1, kProbeTimeoutMs) > 0) {
        const ssize_t got = ::read(g_answer, buffer, sizeof buffer);
        if (got <= 0)
            break;
        name.append(buffer, static_cast<int>(got));
    }
    ::close(g_answer);
    g_answer = -1;
    ::kill(g_probe, SIGKILL); // ended by now, unless stuck
    ::waitpid(g_probe, nullptr, 0);
    g_probe = -1;
    return name.isEmpty() || isSoftwareRenderer(name) ? PicturePath::Software : PicturePath::OpenGL;
}

} // namespace

void beginProbe()
{
    if (g_probe > 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        answer(fds[1]);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return;
    }
    g_probe = child;
    g_answer = fds[0];
}

PicturePath probe()
{
    beginProbe();
    return g_probe > 0 ? finishProbe() : PicturePath::Software;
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
