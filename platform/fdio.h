#pragma once

#include <QByteArray>

// Whole reads and writes on a POSIX file descriptor, for code that must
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

} // namespace fdio
