#include "picture/xshmoutput.h"

#include <QtGlobal>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply()

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

// The longest the output waits for the X server (ms). A put's completion
// comes within milliseconds: past kCompletionMs the event is taken as lost,
// and a round trip tells. A round trip also takes milliseconds, tens on a
// loaded machine: a server that has not answered one in kAnswerMs is stuck
// (or gone), and the caller gives this way up for good, so the bound is
// one no working server comes near.
constexpr int kCompletionMs = 100;
constexpr int kAnswerMs = 2000;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Whether `visual`, on any screen, is true colour with 8-bit channels laid
// out as 0x00RRGGBB.
bool takesRgb32(const xcb_setup_t* setup, xcb_visualid_t visual)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t* type = visuals.data;
                if (type->visual_id == visual)
                    return type->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           type->red_mask == 0xff0000 && type->green_mask == 0xff00 &&
                           type->blue_mask == 0xff;
            }
        }
    }
    return false;
}

// Whether pictures of `depth` are stored with 32 bits a pixel.
bool thirtyTwoBitsAPixel(const xcb_setup_t* setup, std::uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel == 32;
    }
    return false;
}

// Sends a request that has a reply, and waits up to kAnswerMs for that reply,
// giving the server's events to `onEvent` (which must not free them)
// meanwhile. False when none came in time or the connection failed. Once
// true, the server has done every request sent before, and their replies
// and errors are in: reading them no longer waits (the server answers in
// order).
template <typename OnEvent> bool roundTrip(xcb_connection_t* connection, OnEvent onEvent)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
    const unsigned int sequence = xcb_get_input_focus(connection).sequence;
    xcb_flush(connection);
    for (;;) {
        // Reads what the server has sent, replies included.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            onEvent(event);
            std::free(event);
        }
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            // On a broken connection it answers at once, with nothing.
            return !xcb_connection_has_error(connection);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (xcb_connection_has_error(connection) || left <= 0) {
            xcb_discard_reply(connection, sequence);
            return false;
        }
        pollfd readable = {xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(left));
    }
}

void ignore(xcb_generic_event_t*) {}

} // namespace

XShmOutput::XShmOutput(std::uint32_t window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    // Every reply waited for with a bound: the extension's, the window's,
    // then the extension's version (its request needs the extension's
    // number, known only from the first reply).
    xcb_prefetch_extension_data(connection, &xcb_shm_id);
    const auto geometryCookie = xcb_get_geometry(connection, window);
    const auto attributesCookie = xcb_get_window_attributes(connection, window);
    if (!roundTrip(connection, ignore)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    Reply<xcb_shm_query_version_reply_t> version;
    if (shm && shm->present) {
        const auto versionCookie = xcb_shm_query_version(connection);
        if (roundTrip(connection, ignore))
            version.reset(xcb_shm_query_version_reply(connection, versionCookie, nullptr));
        else
            xcb_discard_reply(connection, versionCookie.sequence);
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    constexpr std::uint8_t kByteOrder =
        Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    // Segments passed as descriptors came with version 1.2. Depth 32 would
    // make the engine's undefined fourth byte the picture's alpha.
    const bool usable = version && shm && shm->present &&
                        (version->major_version > 1 ||
                         (version->major_version == 1 && version->minor_version >= 2)) &&
                        geometry && attributes && geometry->depth == 24 &&
                        thirtyTwoBitsAPixel(setup, geometry->depth) &&
                        setup->image_byte_order == kByteOrder &&
                        takesRgb32(setup, attributes->visual);
    if (!usable) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_depth = geometry->depth;
    m_completionEvent = static_cast<std::uint8_t>(shm->first_event + XCB_SHM_COMPLETION);
    m_gc = xcb_generate_id(connection);
    // Black (pixel 0 in this visual) for fillBlack(), and no NoExpose event
    // after each put.
    const std::uint32_t values[] = {0, 0};
    xcb_create_gc(connection, m_gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
}

XShmOutput::~XShmOutput()
{
    if (!m_connection)
        return;
    release();
    xcb_free_gc(m_connection, m_gc);
    xcb_disconnect(m_connection);
}

XShmOutput::Buffer XShmOutput::take(QSize size)
{
    if (!m_connection || size.isEmpty() || xcb_connection_has_error(m_connection))
        return {};
    if (m_segment.size != size) {
        // The server does the puts already asked for before the detach.
        release();
        if (!allocate(size))
            return {};
    } else if (m_segment.busy && !waitUntilFree()) {
        return {};
    }
    // Written from now on: not a picture to put again until it is put.
    m_shown = false;
    return {m_segment.memory, m_segment.stride, m_segment.size};
}

void XShmOutput::put(std::uint32_t window)
{
    if (m_segment.id == 0)
        return;
    putSegment(window);
    m_shown = true;
}

bool XShmOutput::sync()
{
    return m_connection &&
           roundTrip(m_connection, [this](xcb_generic_event_t* event) { handle(event); });
}

bool XShmOutput::putAgain(std::uint32_t window, QSize size)
{
    if (!m_connection || !m_shown || m_segment.size != size)
        return false;
    putSegment(window);
    return true;
}

void XShmOutput::fillBlack(std::uint32_t window, QSize size)
{
    if (!m_connection || size.isEmpty())
        return;
    const xcb_rectangle_t all = {0, 0, static_cast<std::uint16_t>(size.width()),
                                 static_cast<std::uint16_t>(size.height())};
    xcb_poly_fill_rectangle(m_connection, window, m_gc, 1, &all);
    xcb_flush(m_connection);
    // What the window shows is no longer a picture to put again.
    m_shown = false;
}

bool XShmOutput::allocate(QSize size)
{
    // Lines of a multiple of 16 pixels (64 bytes), which the engine's
    // converters take without a copy; the put sends only `size` of them.
    const int lineWidth = (size.width() + 15) & ~15;
    const std::size_t stride = static_cast<std::size_t>(lineWidth) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(size.height());
    const int fd = memfd_create("vexlorin-picture", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    const std::uint32_t id = xcb_generate_id(m_connection);
    // The library sends the descriptor and closes it; the server only reads.
    // Checked after a bounded round trip, so that the check does not wait.
    const auto attach = xcb_shm_attach_fd_checked(m_connection, id, fd, 1);
    const bool answered =
        roundTrip(m_connection, [this](xcb_generic_event_t* event) { handle(event); });
    const Reply<xcb_generic_error_t> error(answered ? xcb_request_check(m_connection, attach)
                                                    : nullptr);
    if (!answered)
        xcb_discard_reply(m_connection, attach.sequence);
    if (!answered || error) {
        munmap(memory, bytes);
        return false;
    }
    m_segment.id = id;
    m_segment.memory = static_cast<unsigned char*>(memory);
    m_segment.bytes = bytes;
    m_segment.size = size;
    m_segment.stride = stride;
    return true;
}

void XShmOutput::release()
{
    if (m_segment.id != 0) {
        xcb_shm_detach(m_connection, m_segment.id);
        xcb_flush(m_connection);
        munmap(m_segment.memory, m_segment.bytes);
    }
    m_segment = {};
    m_shown = false;
}

void XShmOutput::putSegment(std::uint32_t window)
{
    const auto cookie = xcb_shm_put_image(m_connection, window, m_gc,
                                          static_cast<std::uint16_t>(m_segment.stride / 4),
                                          static_cast<std::uint16_t>(m_segment.size.height()), 0, 0,
                                          static_cast<std::uint16_t>(m_segment.size.width()),
                                          static_cast<std::uint16_t>(m_segment.size.height()), 0, 0,
                                          m_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, m_segment.id, 0);
    m_segment.busy = true;
    m_segment.putSequence = cookie.sequence;
    xcb_flush(m_connection);
}

bool XShmOutput::waitUntilFree()
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kCompletionMs);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
        }
        if (!m_segment.busy || xcb_connection_has_error(m_connection))
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable = {xcb_get_file_descriptor(m_connection), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(left));
    }
    if (!m_segment.busy)
        return true;
    // No word in time: once the server has answered a later request, it has
    // done every put before it (a put is done within its request). No answer
    // either: the server is stuck, or the connection gone.
    if (!roundTrip(m_connection, [this](xcb_generic_event_t* event) { handle(event); }))
        return false;
    m_segment.busy = false;
    return true;
}

void XShmOutput::handle(void* event)
{
    // The server does requests in order, and a put within its request: a
    // completion, or an error (a put to a window that has gone), for the
    // request numbered N means every put up to N is done.
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    const std::uint8_t type = generic->response_type & 0x7f;
    if ((type == m_completionEvent || type == 0) && m_segment.putSequence <= generic->full_sequence)
        m_segment.busy = false;
}
