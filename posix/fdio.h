#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

// Whole reads and writes on a POSIX file descriptor, and an owner for one, for code that must
// not block on what it opens and so uses descriptors rather than QFile. An
// interrupted call (EINTR) is made again; any other error ends the call
// with false and errno set. The descriptor stays the caller's.
namespace fdio {

// What `fd` holds from its start (pread: the file offset is not moved), at
// most `limit` bytes; `expected` (its size when last looked at) only saves
// growing the buffer.
bool readAtMost(int fd, qint64 limit, qint64 expected, QByteArray* out);

// All of `data`, from the file offset on; a write that takes nothing is
// EIO.
bool writeAll(int fd, const QByteArray& data);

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

// Owns one descriptor (or none, -1): closes it when replaced or destroyed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    void reset(int fd = -1);
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace fdio
