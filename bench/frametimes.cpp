// How evenly a player shows a movie's frames, seen from outside and the
// same way for any program. Starts the program, records the time of every
// new frame of the movie on the screen until the program ends (or
// TIMEOUT_MS), and prints, in milliseconds:
//   frames N       frames shown: different frame numbers seen
//   repeats N      changes that showed a frame already shown again (the
//                  same frame put again, or at another size)
//   first MS       from just before the fork to the first frame
//   median MS      the intervals between one new frame and the next: their
//   p5 MS          median, 5th and 95th percentiles (nearest rank),
//   p95 MS         longest, and standard deviation
//   max MS
//   sd MS
//   gaps N         (--fps=RATE) intervals longer than 1.5 frame periods
// Interval lines are missing when fewer than two frames were seen.
//
// Usage: frametimes [--fps=RATE] [--list] [--changes] TIMEOUT_MS PROGRAM [ARGS...]
//   --list  also prints "at MS FRAME WxH+X+Y" for each new frame: its time
//           from the first, its number and where it was drawn
//   --changes  also prints "change MS FRAME WxH+X+Y BLACK" for every change,
//           frame or not: its time on CLOCK_MONOTONIC (ms), its frame
//           number (-1: none), where it was drawn, and the share of its
//           middle row that is black (0-1)
// The lines go to stdout (the program's own output goes to stderr). Exit
// status 0 when the program ended by itself having shown two frames or
// more, 1 otherwise, 2 on a usage or X error.
//
// The movie must carry its frame numbers (bench/run makes such clips): a
// band across the middle fifth of the picture, in kCodeBlocks blocks side
// by side, each a grey of level kCodeFirst + kCodeStep * digit; the first
// kCodeDigits blocks are the frame number's digits in base kCodeBase, lowest
// first, the last is their sum modulo kCodeBase. Grey survives any colour
// matrix a player may assume, and blocks survive scaling.
//
// What counts as a change: the DAMAGE extension reports every rectangle
// drawn on the screen (on the root window, so that drawing in any window is
// seen: the display is the run's own, and a picture may move from one window
// to another, as on entering full screen). Rectangles that arrive within
// kGroupMs of the one before are one change: a frame may reach the screen
// in strips. Once a change is complete, the row of pixels through its middle
// is read back and the frame number read from it; a change without one
// (menus, seek bars, black) is not a frame. The time of a frame is when the
// first rectangle of its change arrived here, on CLOCK_MONOTONIC.

#include "bench/outside.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <vector>

namespace {

using outside::nowMs;
using outside::Reply;

// Rectangles this close after the one before belong to the same change (ms).
constexpr double kGroupMs = 2.0;
// The frame number's code (see the top); levels in 0-255.
constexpr int kCodeBlocks = 5;
constexpr int kCodeDigits = kCodeBlocks - 1;
constexpr int kCodeBase = 8;
constexpr int kCodeFirst = 16;
constexpr int kCodeStep = 32;
// A block is read from the middle half of its width, and read at all when
// its pixels' mean lies this close to a level and its channels this close
// to each other (grey).
constexpr double kLevelSlack = 12;
constexpr double kGreySlack = 24;
// An interval longer than this many frame periods is a gap.
constexpr double kGapPeriods = 1.5;

// One change on the screen: when it began, the box around its rectangles,
// the read-back of its middle row once asked for, and the frame it showed.
struct Change {
    double at = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    xcb_get_image_cookie_t row{};
    int frame = -1;
};

// The frame number in a row of 32-bit pixels (blue first, as Xvfb keeps
// them) across the picture; -1 when the row holds none.
int readFrameNumber(const uint8_t* pixels, int width)
{
    int digits[kCodeBlocks];
    for (int block = 0; block < kCodeBlocks; ++block) {
        const int from = width * (4 * block + 1) / (4 * kCodeBlocks);
        const int to = width * (4 * block + 3) / (4 * kCodeBlocks);
        if (to <= from)
            return -1;
        double sum[3] = {0, 0, 0};
        for (int x = from; x < to; ++x) {
            for (int k = 0; k < 3; ++k)
                sum[k] += pixels[4 * x + k];
        }
        const double n = to - from;
        const double b = sum[0] / n, g = sum[1] / n, r = sum[2] / n;
        if (std::max({r, g, b}) - std::min({r, g, b}) > kGreySlack)
            return -1;
        const double level = (r + g + b) / 3;
        const long digit = std::lround((level - kCodeFirst) / kCodeStep);
        if (digit < 0 || digit >= kCodeBase ||
            std::fabs(level - kCodeFirst - kCodeStep * static_cast<double>(digit)) > kLevelSlack)
            return -1;
        digits[block] = static_cast<int>(digit);
    }
    int number = 0;
    int sum = 0;
    for (int i = kCodeDigits - 1; i >= 0; --i) {
        number = number * kCodeBase + digits[i];
        sum += digits[i];
    }
    return sum % kCodeBase == digits[kCodeDigits] ? number : -1;
}

class Recorder {
public:
    // Connects and listens; check ok() afterwards.
    Recorder()
    {
        int screenNumber = 0;
        m_c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_c)) {
            std::fprintf(stderr, "frametimes: cannot connect to the X server\n");
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present) {
            std::fprintf(stderr, "frametimes: the X server has no DAMAGE extension\n");
            return;
        }
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        Reply<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(
                m_c,
                xcb_damage_query_version(m_c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
                nullptr),
            &std::free);
        if (!version)
            return;
        // Every rectangle drawn, as drawn: nothing to acknowledge between them.
        const xcb_damage_damage_t id = xcb_generate_id(m_c);
        const xcb_void_cookie_t created = xcb_damage_create_checked(
            m_c, id, m_screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        if (xcb_generic_error_t* err = xcb_request_check(m_c, created)) {
            std::free(err);
            std::fprintf(stderr, "frametimes: cannot watch the screen\n");
            return;
        }
        m_ok = true;
    }
    ~Recorder() { xcb_disconnect(m_c); }

    bool ok() const { return m_ok; }
    int fd() const { return xcb_get_file_descriptor(m_c); }

    // Records until the child ends or the deadline; true when it ended.
    bool record(pid_t child, double deadline)
    {
        bool ended = false;
        while (!xcb_connection_has_error(m_c)) {
            if (!ended && waitpid(child, nullptr, WNOHANG) == child)
                ended = true;
            const double now = nowMs();
            if (ended || now >= deadline) {
                // What the server had already drawn still counts.
                sync();
                drain(nowMs());
                closeChange(nowMs() + kGroupMs);
                readBack(true);
                return ended;
            }
            // Wakes for the change to close, and now and then for the
            // child and the deadline.
            double wait = std::min(deadline - now, 50.0);
            if (m_open)
                wait = std::min(wait, m_lastRect + kGroupMs - now);
            const timespec timeout{static_cast<time_t>(std::max(wait, 0.0) / 1e3),
                                   static_cast<long>(std::fmod(std::max(wait, 0.0), 1e3) * 1e6)};
            pollfd pfd{fd(), POLLIN, 0};
            ppoll(&pfd, 1, &timeout, nullptr);
            drain(nowMs());
            closeChange(nowMs());
            readBack(false);
        }
        std::fprintf(stderr, "frametimes: the connection to the X server broke\n");
        return false;
    }

    std::vector<Change> shown; // each new frame's change, in order
    int repeats = 0;
    bool listChanges = false;

private:
    // Makes sure every request sent so far has been handled by the server.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    void drain(double at)
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == m_damageEvent)
                add(*reinterpret_cast<xcb_damage_notify_event_t*>(event), at);
            std::free(event);
        }
    }

    void add(const xcb_damage_notify_event_t& event, double at)
    {
        const xcb_rectangle_t& r = event.area;
        if (m_open && at - m_lastRect > kGroupMs)
            closeChange(at);
        if (!m_open) {
            m_change = Change{};
            m_change.at = at;
            m_change.x0 = r.x;
            m_change.y0 = r.y;
            m_change.x1 = r.x + r.width;
            m_change.y1 = r.y + r.height;
            m_open = true;
        } else {
            m_change.x0 = std::min<int>(m_change.x0, r.x);
            m_change.y0 = std::min<int>(m_change.y0, r.y);
            m_change.x1 = std::max<int>(m_change.x1, r.x + r.width);
            m_change.y1 = std::max<int>(m_change.y1, r.y + r.height);
        }
        m_lastRect = at;
    }

    // Closes the open change once nothing has come for kGroupMs, and asks
    // for its middle row without waiting for the answer.
    void closeChange(double now)
    {
        if (!m_open || now - m_lastRect < kGroupMs)
            return;
        m_open = false;
        Change& c = m_change;
        c.x0 = std::max(c.x0, 0);
        c.y0 = std::max(c.y0, 0);
        c.x1 = std::min<int>(c.x1, m_screen->width_in_pixels);
        c.y1 = std::min<int>(c.y1, m_screen->height_in_pixels);
        if (c.x1 <= c.x0 || c.y1 <= c.y0)
            return;
        c.row = xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root,
                              static_cast<int16_t>(c.x0), static_cast<int16_t>((c.y0 + c.y1) / 2),
                              static_cast<uint16_t>(c.x1 - c.x0), 1, ~0u);
        xcb_flush(m_c);
        m_asked.push_back(c);
    }

    // Takes the rows that have come back, in order; with `wait`, all.
    void readBack(bool wait)
    {
        while (!m_asked.empty()) {
            Change& c = m_asked.front();
            xcb_get_image_reply_t* raw = nullptr;
            if (wait) {
                raw = xcb_get_image_reply(m_c, c.row, nullptr);
            } else {
                void* reply = nullptr;
                xcb_generic_error_t* err = nullptr;
                if (!xcb_poll_for_reply(m_c, c.row.sequence, &reply, &err))
                    return;
                std::free(err);
                raw = static_cast<xcb_get_image_reply_t*>(reply);
            }
            Reply<xcb_get_image_reply_t> image(raw, &std::free);
            judge(c, image.get());
            m_asked.pop_front();
        }
    }

    void judge(Change& c, const xcb_get_image_reply_t* image)
    {
        const int width = c.x1 - c.x0;
        // 24-bit colour in 32-bit pixels, as Xvfb keeps it.
        if (!image || image->depth != 24 || xcb_get_image_data_length(image) < 4 * width)
            return;
        c.frame = readFrameNumber(xcb_get_image_data(image), width);
        if (listChanges) {
            const uint8_t* pixels = xcb_get_image_data(image);
            int black = 0;
            for (int x = 0; x < width; ++x)
                black += std::max({pixels[4 * x], pixels[4 * x + 1], pixels[4 * x + 2]}) < 8;
            std::printf("change %.3f %d %dx%d+%d+%d %.2f\n", c.at, c.frame, width, c.y1 - c.y0,
                        c.x0, c.y0, static_cast<double>(black) / width);
        }
        if (c.frame < 0)
            return;
        if (static_cast<std::size_t>(c.frame) >= m_seen.size())
            m_seen.resize(static_cast<std::size_t>(c.frame) + 1);
        if (m_seen[static_cast<std::size_t>(c.frame)]) {
            ++repeats;
            return;
        }
        m_seen[static_cast<std::size_t>(c.frame)] = true;
        shown.push_back(c);
    }

    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
    uint8_t m_damageEvent = 0;
    bool m_ok = false;
    bool m_open = false;
    double m_lastRect = 0;
    Change m_change;
    std::deque<Change> m_asked;
    std::vector<bool> m_seen; // by frame number
};

// The p-th percentile of sorted values, nearest rank.
double percentile(const std::vector<double>& sorted, double p)
{
    const auto rank =
        static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(sorted.size())));
    return sorted[std::min(std::max<std::size_t>(rank, 1), sorted.size()) - 1];
}

void report(const Recorder& recorder, double start, double fps, bool list)
{
    const std::vector<Change>& shown = recorder.shown;
    std::printf("frames %zu\n", shown.size());
    std::printf("repeats %d\n", recorder.repeats);
    if (shown.empty())
        return;
    std::printf("first %.1f\n", shown.front().at - start);
    if (list) {
        for (const Change& c : shown)
            std::printf("at %.3f %d %dx%d+%d+%d\n", c.at - shown.front().at, c.frame, c.x1 - c.x0,
                        c.y1 - c.y0, c.x0, c.y0);
    }
    if (shown.size() < 2)
        return;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < shown.size(); ++i)
        intervals.push_back(shown[i].at - shown[i - 1].at);
    double mean = 0;
    for (double d : intervals)
        mean += d;
    mean /= static_cast<double>(intervals.size());
    double variance = 0;
    for (double d : intervals)
        variance += (d - mean) * (d - mean);
    variance /= static_cast<double>(intervals.size());
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("median %.2f\n", median);
    std::printf("p5 %.2f\n", percentile(sorted, 5));
    std::printf("p95 %.2f\n", percentile(sorted, 95));
    std::printf("max %.2f\n", sorted.back());
    std::printf("sd %.3f\n", std::sqrt(variance));
    if (fps > 0) {
        const double limit = kGapPeriods * 1000 / fps;
        std::printf("gaps %ld\n",
                    static_cast<long>(std::count_if(sorted.begin(), sorted.end(),
                                                    [&](double d) { return d > limit; })));
    }
}

} // namespace

int main(int argc, char** argv)
{
    double fps = 0;
    bool list = false;
    bool changes = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strncmp(argv[arg], "--fps=", 6) == 0 && std::atof(argv[arg] + 6) > 0) {
            fps = std::atof(argv[arg] + 6);
        } else if (std::strcmp(argv[arg], "--list") == 0) {
            list = true;
        } else if (std::strcmp(argv[arg], "--changes") == 0) {
            changes = true;
        } else {
            argc = 0; // a usage error
            break;
        }
    }
    if (argc - arg < 2) {
        std::fprintf(
            stderr,
            "usage: frametimes [--fps=RATE] [--list] [--changes] TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const double timeoutMs = std::atof(argv[arg]);
    char** program = argv + arg + 1;

    Recorder recorder;
    if (!recorder.ok())
        return 2;
    recorder.listChanges = changes;
    const double start = nowMs();
    const pid_t child = outside::start(program, recorder.fd(), "frametimes");
    if (child < 0)
        return 2;
    const bool ended = recorder.record(child, start + timeoutMs);
    if (!ended) {
        std::fprintf(stderr, "frametimes: the program did not end within %.0f ms\n", timeoutMs);
        outside::end(child);
    }
    report(recorder, start, fps, list);
    return ended && recorder.shown.size() >= 2 ? 0 : 1;
}
