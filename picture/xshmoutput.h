#pragma once

#include <QSize>

#include <cstddef>
#include <cstdint>

struct xcb_connection_t;

// Pictures put on an X window straight from shared memory (MIT-SHM 1.2, the
// segments handed over as file descriptors) by the thread that converts
// them: no copy into the toolkit's image of the window, and no work for the
// GUI thread.
//
// The output has a connection of its own, so that the server's completion
// events come to it rather than to the toolkit, and so that everything drawn
// on the window (pictures and black) reaches the server in the order it was
// drawn. One buffer: the server copies a put into the window within its
// request, long before the next frame is due, so the converter seldom
// waits for it, and a second buffer would only cost memory (8 MB at
// 1920x1080).
//
// Waits: the calling thread waits for the X server only in the making (after
// connecting, which is the library's own wait: up to two round trips) and in
// take() (for the last put's completion, then a round trip, and for the
// attach of a new segment): 100 ms at most for a put's completion, then
// 2 s at most for an answer, which a working server gives in milliseconds.
// An answer that does not come counts as a failure, and the caller shows
// pictures another way. Puts and
// black are sent without waiting for an answer (the send waits only while
// the server's socket is full).
//
// One thread at a time uses an output, from its making to its end.
class XShmOutput {
public:
    // 32-bit pixels, 0x00RRGGBB in memory order of the machine (the engine's
    // "bgr0" on little-endian), `stride` bytes from one line to the next.
    struct Buffer {
        unsigned char* pixels = nullptr;
        std::size_t stride = 0;
        QSize size;
    };

    // Connects to the X server of $DISPLAY and checks that `window` is on it
    // and takes such pixels as they are: a true-colour visual, depth 24 or
    // 32 with 32 bits a pixel, in the machine's byte order. isOpen() tells;
    // where it is false, the caller shows pictures another way.
    explicit XShmOutput(std::uint32_t window);
    ~XShmOutput();
    XShmOutput(const XShmOutput&) = delete;
    XShmOutput& operator=(const XShmOutput&) = delete;

    bool isOpen() const { return m_connection != nullptr; }

    // The buffer, of `size` pixels, once the server no longer reads it
    // (waiting for that, see Waits). Null pixels when the connection or the
    // shared memory failed, or the server did not answer in time.
    Buffer take(QSize size);
    // Puts the buffer on `window`, at its top left corner.
    void put(std::uint32_t window);
    // Puts the picture last put on `window` again (after an exposure).
    // False when there is none of `size`.
    bool putAgain(std::uint32_t window, QSize size);
    // Black over `size` of `window`, from its top left corner.
    void fillBlack(std::uint32_t window, QSize size);
    // Waits until the X server has done everything sent so far (a round
    // trip, see Waits): what another connection sends from then on comes
    // after it. False when it did not answer in time.
    bool sync();

private:
    struct Segment {
        std::uint32_t id = 0; // the server's name for it; 0: none
        unsigned char* memory = nullptr;
        std::size_t bytes = 0;
        QSize size;
        std::size_t stride = 0;
        // The server has a put from it to do or doing: not to be written.
        bool busy = false;
        // The sequence number of that put, to match an error with it.
        unsigned int putSequence = 0;
    };

    bool allocate(QSize size);
    void release();
    void putSegment(std::uint32_t window);
    // Handles the server's events until the segment is free again; false
    // when the server did not answer in time (see Waits).
    bool waitUntilFree();
    void handle(void* event);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_gc = 0;
    std::uint8_t m_depth = 0;
    std::uint8_t m_completionEvent = 0;
    Segment m_segment;
    // The window shows the segment's picture: it can be put again.
    bool m_shown = false;
};
