// Start-up time of a windowed program, measured from outside and the same
// way for any program: from just before the process is forked to the moment
// the X server maps its first top-level window. Then the program is ended.
//
// Usage: mapwait TIMEOUT_MS PROGRAM [ARGS...]
// Prints the time in milliseconds on stdout (the program's own output goes
// to stderr). Exit status 0 when a window was mapped, 1 on timeout, 2 on a
// usage or X error.
//
// Listens for MapNotify on the root window (SubstructureNotify): with no
// window manager on the display, every top-level window is a child of the
// root. A window whose _NET_WM_PID names another process is not counted.

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window's _NET_WM_PID, or 0 when it has none.
uint32_t windowPid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

void endChild(pid_t child)
{
    kill(child, SIGTERM);
    // Up to 3 s to exit by itself, then forced.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mapwait TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const double timeoutMs = std::atof(argv[1]);

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "mapwait: cannot connect to the X server\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* err = xcb_request_check(c, selected)) {
        std::free(err);
        std::fprintf(stderr, "mapwait: cannot listen on the root window\n");
        return 2;
    }
    const xcb_atom_t pidAtom = internAtom(c, "_NET_WM_PID");

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        close(xcb_get_file_descriptor(c));
        // Only the time goes to stdout; what the program says goes to stderr.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "mapwait: cannot run %s\n", argv[2]);
        _exit(127);
    }

    double mappedAt = -1;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (mappedAt < 0) {
        const double left = timeoutMs - (nowMs() - start);
        if (left <= 0)
            break;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const double at = nowMs();
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (!map->override_redirect) {
                    const uint32_t pid = windowPid(c, map->window, pidAtom);
                    if (pid == 0 || pid == static_cast<uint32_t>(child))
                        mappedAt = at;
                }
            }
            std::free(event);
            if (mappedAt >= 0)
                break;
        }
        if (mappedAt >= 0 || xcb_connection_has_error(c))
            break;
        poll(&pfd, 1, static_cast<int>(left) + 1);
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "mapwait: %s exited before mapping a window\n", argv[2]);
            xcb_disconnect(c);
            return 1;
        }
    }
    endChild(child);
    xcb_disconnect(c);
    if (mappedAt < 0) {
        std::fprintf(stderr, "mapwait: no window mapped within %.0f ms\n", timeoutMs);
        return 1;
    }
    std::printf("%.1f\n", mappedAt - start);
    return 0;
}
