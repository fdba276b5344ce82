// What a person waits for in a windowed program, measured from outside and
// the same way for any program. Starts the program and reports, in
// milliseconds from just before the fork:
//   map MS      its first top-level window mapped by the X server
//   paint MS    the first change on the screen after that: its first paint
//   picture MS  (--picture) the first change after which that window shows
//               a movie picture: half its area or more in strong colours
//               (ffmpeg's test pattern is nearly all colour; window frames,
//               menus and black bars are not)
//   keys MS     (--keys=STROKES) once the screen has been still for a while,
//               the strokes are typed into that window (XTEST), each once the
//               screen is still again after the one before; from the last
//               stroke to the last change on the screen before it is still
// Then the program is ended.
//
// Usage: mapwait [--picture | --keys=STROKES] TIMEOUT_MS PROGRAM [ARGS...]
// STROKES: comma-separated, each a letter with optional alt+, ctrl+ or
// shift+ in front ("alt+f,s": Alt+F, then S).
// The lines go to stdout (the program's own output goes to stderr). Exit
// status 0 when everything asked for was seen, 1 when not within TIMEOUT_MS
// or the program ended first, 2 on a usage or X error.
//
// Sees the program's windows through MapNotify on the root window: with no
// window manager on the display, every top-level window is a child of the
// root. A window whose _NET_WM_PID names another process is not counted.
// Changes on the screen come from the DAMAGE extension on the root window,
// which reports drawing in any window; the display is the run's own, so
// every change is the program's.

#include "bench/outside.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using outside::nowMs;
using outside::Reply;

// The screen counts as still (a paint finished, a menu open) once nothing
// has changed on it for this long (ms).
constexpr double kStillMs = 1000;
// The picture test: rows of the window sampled, the spread between a
// pixel's strongest and weakest channel that makes it "strong colour"
// (0-255), and the share of such pixels that makes a picture.
constexpr int kSampleRows = 8;
constexpr int kStrongSpread = 64;
constexpr double kPictureShare = 0.5;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window's _NET_WM_PID, or 0 when it has none.
uint32_t windowPid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// One key stroke: the key's keysym and the modifiers' keysyms held with it.
struct Stroke {
    std::vector<xcb_keysym_t> modifiers;
    xcb_keysym_t key = 0;
};

// "alt+f,s" as strokes; empty on a stroke it cannot read.
std::vector<Stroke> parseStrokes(const std::string& text)
{
    std::vector<Stroke> strokes;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t to = std::min(text.find(',', from), text.size());
        Stroke stroke;
        std::size_t part = from;
        while (true) {
            const std::size_t plus = text.find('+', part);
            if (plus == std::string::npos || plus >= to)
                break;
            const std::string name = text.substr(part, plus - part);
            if (name == "alt")
                stroke.modifiers.push_back(0xffe9); // Alt_L
            else if (name == "ctrl")
                stroke.modifiers.push_back(0xffe3); // Control_L
            else if (name == "shift")
                stroke.modifiers.push_back(0xffe1); // Shift_L
            else
                return {};
            part = plus + 1;
        }
        const std::string key = text.substr(part, to - part);
        if (key.size() != 1 || key[0] < 'a' || key[0] > 'z')
            return {};
        stroke.key = static_cast<xcb_keysym_t>(key[0]); // Latin-1 keysyms are the letters
        strokes.push_back(stroke);
        from = to + 1;
    }
    return strokes;
}

class Watch {
public:
    // Connects and listens; check ok() afterwards.
    Watch()
    {
        int screenNumber = 0;
        m_c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_c)) {
            std::fprintf(stderr, "mapwait: cannot connect to the X server\n");
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const xcb_void_cookie_t selected =
            xcb_change_window_attributes_checked(m_c, m_screen->root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t* err = xcb_request_check(m_c, selected)) {
            std::free(err);
            std::fprintf(stderr, "mapwait: cannot listen on the root window\n");
            return;
        }
        if (!startDamage())
            return;
        m_pidAtom = internAtom(m_c, "_NET_WM_PID");
        m_ok = true;
    }
    ~Watch() { xcb_disconnect(m_c); }

    bool ok() const { return m_ok; }
    // The program has ended (and been waited for).
    bool ended() const { return m_child < 0; }
    int fd() const { return xcb_get_file_descriptor(m_c); }

    void watch(pid_t child, bool forPicture, double deadline)
    {
        m_child = child;
        m_forPicture = forPicture;
        m_deadline = deadline;
    }

    double mappedAt = -1;
    double paintedAt = -1;
    double pictureAt = -1;
    double changedAt = -1; // the last change on the screen after the map

    // Handles events until `done` holds; false when the time is up, the
    // program has ended or the connection broke first.
    template <typename Done> bool until(Done done)
    {
        while (!done()) {
            const double left = m_deadline - nowMs();
            if (left <= 0 || xcb_connection_has_error(m_c))
                return false;
            if (waitpid(m_child, nullptr, WNOHANG) == m_child) {
                std::fprintf(stderr, "mapwait: the program ended\n");
                m_child = -1;
                return false;
            }
            pollfd pfd{fd(), POLLIN, 0};
            // Wakes up now and then for the checks above and timed `done`s.
            poll(&pfd, 1, static_cast<int>(std::min(left, 50.0)) + 1);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                handle(event, nowMs());
                std::free(event);
            }
        }
        return true;
    }

    // Waits for a change on the screen after `since`, then for the screen to
    // be still.
    bool changeThenStill(double since)
    {
        return until([&] { return changedAt > since; }) &&
               until([&] { return nowMs() - changedAt >= kStillMs; });
    }

    // Gives the keyboard to the program's window, as a click on it would.
    void focus()
    {
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }

    // Types the stroke; returns the time it was sent, or -1 for a key the
    // keyboard does not have.
    double type(const Stroke& stroke)
    {
        std::vector<xcb_keycode_t> held;
        for (xcb_keysym_t sym : stroke.modifiers)
            held.push_back(keycode(sym));
        const xcb_keycode_t key = keycode(stroke.key);
        if (key == 0 || std::count(held.begin(), held.end(), 0) > 0)
            return -1;
        for (xcb_keycode_t k : held)
            fakeKey(XCB_KEY_PRESS, k);
        fakeKey(XCB_KEY_PRESS, key);
        fakeKey(XCB_KEY_RELEASE, key);
        for (auto k = held.rbegin(); k != held.rend(); ++k)
            fakeKey(XCB_KEY_RELEASE, *k);
        xcb_flush(m_c);
        return nowMs();
    }

private:
    bool startDamage()
    {
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present) {
            std::fprintf(stderr, "mapwait: the X server has no DAMAGE extension\n");
            return false;
        }
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        Reply<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(
                m_c,
                xcb_damage_query_version(m_c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
                nullptr),
            &std::free);
        if (!version)
            return false;
        m_damage = xcb_generate_id(m_c);
        xcb_damage_create(m_c, m_damage, m_screen->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        return true;
    }

    void handle(xcb_generic_event_t* event, double at)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && mappedAt < 0) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!map->override_redirect) {
                const uint32_t pid = windowPid(m_c, map->window, m_pidAtom);
                if (pid == 0 || pid == static_cast<uint32_t>(m_child)) {
                    mappedAt = at;
                    m_window = map->window;
                }
            }
        } else if (type == m_damageEvent) {
            // Empties the damage, so that the next change is reported again.
            xcb_damage_subtract(m_c, m_damage, XCB_NONE, XCB_NONE);
            xcb_flush(m_c);
            if (mappedAt < 0)
                return;
            changedAt = at;
            if (paintedAt < 0)
                paintedAt = at;
            if (m_forPicture && pictureAt < 0 && showsPicture())
                pictureAt = at;
        }
    }

    // Whether the window's part of the screen is mostly strong colour.
    bool showsPicture()
    {
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, m_window), nullptr), &std::free);
        if (!g)
            return false;
        // The part on the screen, read from the root (what is shown there).
        const int x0 = std::max<int>(g->x, 0);
        const int x1 = std::min<int>(g->x + g->width, m_screen->width_in_pixels);
        const int y0 = std::max<int>(g->y, 0);
        const int y1 = std::min<int>(g->y + g->height, m_screen->height_in_pixels);
        if (x1 <= x0 || y1 <= y0)
            return false;
        long strong = 0;
        long all = 0;
        for (int row = 0; row < kSampleRows; ++row) {
            const int y = y0 + (y1 - y0) * (2 * row + 1) / (2 * kSampleRows);
            Reply<xcb_get_image_reply_t> image(
                xcb_get_image_reply(m_c,
                                    xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root,
                                                  static_cast<int16_t>(x0), static_cast<int16_t>(y),
                                                  static_cast<uint16_t>(x1 - x0), 1, ~0u),
                                    nullptr),
                &std::free);
            // 24-bit colour in 32-bit pixels, blue first, as Xvfb keeps it.
            if (!image || image->depth != 24 ||
                xcb_get_image_data_length(image.get()) < 4 * (x1 - x0))
                return false;
            const uint8_t* p = xcb_get_image_data(image.get());
            for (int x = 0; x < x1 - x0; ++x, p += 4) {
                const int hi = std::max({p[0], p[1], p[2]});
                const int lo = std::min({p[0], p[1], p[2]});
                strong += hi - lo > kStrongSpread;
                ++all;
            }
        }
        return static_cast<double>(strong) >= kPictureShare * static_cast<double>(all);
    }

    xcb_keycode_t keycode(xcb_keysym_t sym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> map(
            xcb_get_keyboard_mapping_reply(
                m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, static_cast<uint8_t>(count)),
                nullptr),
            &std::free);
        if (!map)
            return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int i = 0; i < count; ++i) {
            if (syms[i * map->keysyms_per_keycode] == sym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + i);
        }
        return 0;
    }

    void fakeKey(uint8_t type, xcb_keycode_t key)
    {
        xcb_test_fake_input(m_c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_damage_damage_t m_damage = 0;
    uint8_t m_damageEvent = 0;
    bool m_ok = false;
    pid_t m_child = -1;
    bool m_forPicture = false;
    double m_deadline = 0;
    xcb_window_t m_window = XCB_NONE;
};

} // namespace

int main(int argc, char** argv)
{
    bool forPicture = false;
    std::vector<Stroke> strokes;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--picture") == 0) {
        forPicture = true;
        ++arg;
    } else if (arg < argc && std::strncmp(argv[arg], "--keys=", 7) == 0) {
        strokes = parseStrokes(argv[arg] + 7);
        if (strokes.empty()) {
            std::fprintf(stderr, "mapwait: cannot read the strokes %s\n", argv[arg] + 7);
            return 2;
        }
        ++arg;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr,
                     "usage: mapwait [--picture | --keys=STROKES] TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const double timeoutMs = std::atof(argv[arg]);
    char** program = argv + arg + 1;

    Watch watch;
    if (!watch.ok())
        return 2;
    const double start = nowMs();
    const pid_t child = outside::start(program, watch.fd(), "mapwait");
    if (child < 0)
        return 2;
    watch.watch(child, forPicture, start + timeoutMs);

    bool seen = watch.until([&] { return watch.paintedAt >= 0; });
    if (seen && forPicture)
        seen = watch.until([&] { return watch.pictureAt >= 0; });
    double typedAt = -1;
    if (seen && !strokes.empty()) {
        seen = watch.until([&] { return nowMs() - watch.changedAt >= kStillMs; });
        watch.focus();
        for (const Stroke& stroke : strokes) {
            if (!seen)
                break;
            typedAt = watch.type(stroke);
            seen = typedAt >= 0 && watch.changeThenStill(typedAt);
        }
    }
    if (!watch.ended())
        outside::end(child);

    if (watch.mappedAt >= 0)
        std::printf("map %.1f\n", watch.mappedAt - start);
    if (watch.paintedAt >= 0)
        std::printf("paint %.1f\n", watch.paintedAt - start);
    if (watch.pictureAt >= 0)
        std::printf("picture %.1f\n", watch.pictureAt - start);
    if (seen && typedAt >= 0)
        std::printf("keys %.1f\n", watch.changedAt - typedAt);
    if (!seen)
        std::fprintf(stderr, "mapwait: not everything was seen within %.0f ms\n", timeoutMs);
    return seen ? 0 : 1;
}
