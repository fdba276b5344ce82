#pragma once

#include <QByteArray>
#include <QList>

#include <sys/stat.h>
#include <sys/types.h>

// Whole reads and writes on a POSIX file descriptor, and an owner for one,
// for code that must not block on what it opens and so uses descriptors
// rather than QFile. An interrupted call (EINTR) is made again; any other
// error ends the call with false and errno set. A descriptor handed to a
// read or write stays the caller's.
namespace fdio {

// What `fd` holds from its start (pread: the file offset is not moved), at
// most `limit` bytes; `expected` (its size when last looked at) only saves
// growing the buffer.
bool readAtMost(int fd, qint64 limit, qint64 expected, QByteArray* out);

// All of `data`, from the file offset on; a write that takes nothing is
// EIO.
bool writeAll(int fd, const QByteArray& data);

// Owns one descriptor (or none, -1): closes it when replaced or destroyed,
// never twice. Moving hands the descriptor over and leaves none behind.
// Closing leaves errno as it was, so that an error read after the owner
// went keeps its cause.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    // Closes the descriptor held, if any, and holds `fd` instead.
    void reset(int fd = -1);
    // The descriptor, still owned here; -1 with none.
    int get() const { return m_fd; }
    // The descriptor, now the caller's to close; -1 with none.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

private:
    int m_fd = -1;
};

// What openRegular() found at the path.
enum class Opened {
    File,       // a regular file, now open
    Missing,    // nothing there (ENOENT)
    NotRegular, // a folder, FIFO, device or socket; with O_NOFOLLOW, a link
    Failed,     // it could not be looked at or opened: errno says why
};

// openRegular()'s answer: what it found, and for File only the open file
// and its status (as fstat() gave it on the open descriptor).
struct RegularFile {
    Opened found = Opened::Failed;
    UniqueFd fd;
    struct stat status {};
};

// Opens the regular file at `path` (in the file system's encoding) with
// `flags` (O_RDONLY or O_RDWR, and O_NOFOLLOW when a link must not be
// followed), always non-blocking, close-on-exec and never as the
// controlling terminal. It is looked at before the open, so that no device
// or FIFO is ever opened (opening one can block or have effects), and again
// on the open descriptor, so that whatever is swapped in between is never
// used. For Failed, errno says why when the answer is handed back.
RegularFile openRegular(const QByteArray& path, int flags);

// One of the process's open sockets: its descriptor and inode, which
// together tell a socket made since from a descriptor number used again.
struct OpenSocket {
    int fd;
    ino_t inode;
    bool operator==(const OpenSocket& other) const
    {
        return fd == other.fd && inode == other.inode;
    }
};

// Every socket the process has open now (from /proc/self/fd): for ending a
// connection a library made and will not give up by itself (shutdown(), not
// close(): the descriptor stays the library's).
QList<OpenSocket> openSockets();

} // namespace fdio
