#include "posix/fdio.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fdio {

bool readAtMost(int fd, qint64 limit, qint64 expected, QByteArray* out)
{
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

Opened openRegular(const QByteArray& path, int flags, int* fd, struct stat* status)
{
    const bool follows = (flags & O_NOFOLLOW) == 0;
    struct stat named {};
    // A link loop fails here (ELOOP), as it would at the open.
    if ((follows ? ::stat(path.constData(), &named) : ::lstat(path.constData(), &named)) != 0)
        return errno == ENOENT  ? Opened::Missing
               : errno == ELOOP ? Opened::NotRegular
                                : Opened::Failed;
    if (!S_ISREG(named.st_mode))
        return Opened::NotRegular;
    const int opened = ::open(path.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0)
        return errno == ENOENT  ? Opened::Missing
               : errno == ELOOP ? Opened::NotRegular
                                : Opened::Failed;
    struct stat st {};
    const bool looked = ::fstat(opened, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(opened);
        errno = error;
        return looked ? Opened::NotRegular : Opened::Failed;
    }
    if (status)
        *status = st;
    *fd = opened;
    return Opened::File;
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
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat st {};
        if (end != entry->d_name && *end == '\0' && fd != own && ::fstat(int(fd), &st) == 0 &&
            S_ISSOCK(st.st_mode))
            sockets.append({int(fd), st.st_ino});
    }
    ::closedir(folder);
    return sockets;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace fdio
