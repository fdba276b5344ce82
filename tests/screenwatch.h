#pragma once

// What the X server draws on the screen, seen from a connection of the
// test's own on a thread of its own, as a person would see it: every
// change (DAMAGE on the root window, rectangles grouped when they come
// within kGroupMs of each other, as one picture put in strips), and how
// much of a watched rectangle's middle row is black once the change is
// complete.

#include <QRect>
#include <QVector>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

class ScreenWatch {
public:
    struct Change {
        QRect area;       // the box around its rectangles, on the screen
        double black = 0; // share of the watched row, where the change
                          // crosses it, that is black (0-1); -1: not crossed
    };

    // Watches `watched` (screen coordinates) from now on; ok() tells.
    explicit ScreenWatch(QRect watched) : m_watched(watched)
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present)
            return;
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        std::free(xcb_damage_query_version_reply(
            m_c, xcb_damage_query_version(m_c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        xcb_damage_create(m_c, xcb_generate_id(m_c), m_root,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // Once the server has the request, every drawing from then on is
        // seen; what it reports at once (the whole screen, as damaged before
        // the watch began) is not a change.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c))
            std::free(event);
        m_ok = true;
        m_thread = std::thread([this] { watch(); });
    }
    ~ScreenWatch()
    {
        stop();
        xcb_disconnect(m_c);
    }

    bool ok() const { return m_ok; }
    // Stops watching, the last change complete; changes() holds them all.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    QVector<Change> changes()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes;
    }

    static constexpr double kGroupMs = 2.0;

private:
    using Clock = std::chrono::steady_clock;

    void watch()
    {
        bool open = false;
        QRect area;
        Clock::time_point last;
        while (!xcb_connection_has_error(m_c)) {
            pollfd pfd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            poll(&pfd, 1, 1);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                if ((event->response_type & 0x7f) == m_damageEvent) {
                    const auto& r = reinterpret_cast<xcb_damage_notify_event_t*>(event)->area;
                    area |= QRect(r.x, r.y, r.width, r.height);
                    open = true;
                    last = Clock::now();
                }
                std::free(event);
            }
            const bool quiet =
                Clock::now() - last > std::chrono::microseconds(static_cast<int>(kGroupMs * 1000));
            if (open && (quiet || m_stop)) {
                record(area);
                open = false;
                area = QRect();
            }
            if (m_stop && !open)
                return;
        }
    }

    // The share of the watched rectangle's middle row, where `area`
    // crosses it, that the screen shows black now.
    void record(QRect area)
    {
        Change change{area, -1};
        const int y = m_watched.center().y();
        const int x0 = std::max(area.left(), m_watched.left());
        const int x1 = std::min(area.right(), m_watched.right());
        if (y >= area.top() && y <= area.bottom() && x1 >= x0) {
            const int width = x1 - x0 + 1;
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                m_c,
                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(x0),
                              static_cast<int16_t>(y), static_cast<uint16_t>(width), 1, ~0u),
                nullptr);
            // 24-bit colour in 32-bit pixels, as Xvfb keeps it.
            if (image && xcb_get_image_data_length(image) >= 4 * width) {
                const uint8_t* pixels = xcb_get_image_data(image);
                int black = 0;
                for (int x = 0; x < width; ++x)
                    black += std::max({pixels[4 * x], pixels[4 * x + 1], pixels[4 * x + 2]}) < 24;
                change.black = static_cast<double>(black) / width;
            }
            std::free(image);
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.append(change);
    }

    const QRect m_watched;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QVector<Change> m_changes;
    std::thread m_thread;
};
