#pragma once

#include <QByteArray>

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
