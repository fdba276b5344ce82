/*
 * Moves whole buffers through descriptors, opens regular files with a check on either side of the
 * open, and lists the process's sockets. The functions share no state but errno, which carries the
 * cause of a failure, so cleanup on the way out must leave it as it was. openRegular() hands its
 * descriptor out inside a RegularFile, whose get() lends it to readAtMost() or writeAll().
 */
#include "posix/fdio.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fdio {

bool readAtMost(int fd, qint64 limit, qint64 expected, QByteArray* out)
{
    // One byte over the expected size leaves room for the read that finds the end: with 100
    // expected, 101 are made, the first read can bring 100 and the next returns 0 without growth.
    // At least 1, since doubling 0 would never grow.
    out->resize(qBound<qint64>(1, expected + 1, limit));
    qint64 got = 0;
    for (;;) {
        if (got == out->size()) {
            if (got >= limit)
                break;
            out->resize(qMin(limit, got * 2));
        }
        const ssize_t n = ::pread(fd, out->data() + got, size_t(out->size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    out->truncate(got);
    return true;
}

namespace {

// What a failed stat() or open() tells of the path, from errno.
Opened foundOnError()
{
    // With O_NOFOLLOW, open() reports a link as ELOOP, so one put there after the look is
    // NotRegular too.
    return errno == ENOENT ? Opened::Missing : errno == ELOOP ? Opened::NotRegular : Opened::Failed;
}

// openRegular()'s answer when it holds no open file.
RegularFile noFile(Opened found)
{
    RegularFile file;
    file.found = found;
    return file;
}

} // namespace

RegularFile openRegular(const QByteArray& path, int flags)
{
    const bool follows = (flags & O_NOFOLLOW) == 0;
    struct stat named {};
    // A link loop fails here (ELOOP), as it would at the open.
    if ((follows ? ::stat(path.constData(), &named) : ::lstat(path.constData(), &named)) != 0)
        return noFile(foundOnError());
    if (!S_ISREG(named.st_mode))
        return noFile(Opened::NotRegular);
    UniqueFd opened(::open(path.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!opened)
        return noFile(foundOnError());
    // Whatever was swapped in since the look is closed again by its owner,
    // errno kept.
    RegularFile file;
    if (::fstat(opened.get(), &file.status) != 0)
        return noFile(Opened::Failed);
    if (!S_ISREG(file.status.st_mode))
        return noFile(Opened::NotRegular);
    file.found = Opened::File;
    file.fd = std::move(opened);
    return file;
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, next, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        next += n;
        left -= n;
    }
    return true;
}

QList<OpenSocket> openSockets()
{
    QList<OpenSocket> sockets;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return sockets;
    // The listing's own descriptor shows up in it and is gone after closedir().
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat st {};
        // "." and ".." have no digits, so strtol() leaves `end` at the start of the name.
        if (end != entry->d_name && *end == '\0' && fd != own && ::fstat(int(fd), &st) == 0 &&
            S_ISSOCK(st.st_mode))
            sockets.append({int(fd), st.st_ino});
    }
    ::closedir(folder);
    return sockets;
}

void UniqueFd::reset(int fd)
{
    // Given the descriptor it already holds, it must not close it and then keep a dead number.
    if (m_fd >= 0 && m_fd != fd) {
        const int error = errno;
        ::close(m_fd);
        errno = error;
    }
    m_fd = fd;
}

} // namespace fdio
