#include "settings/settingslock.h"

#include "posix/fdio.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings::lock {

namespace {

constexpr qint64 kStaleMs = 30000;  // QLockFile's default, which QSettings keeps
constexpr qint64 kReadBytes = 4096; // far more than the protocol's five lines
constexpr int kRetryMs = 50;

// The name of the program a process runs (its executable's file name), or
// empty when it cannot be known.
QByteArray programName(const QByteArray& process)
{
    char target[PATH_MAX + 1];
    const ssize_t length =
        ::readlink(("/proc/" + process + "/exe").constData(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    QByteArray path(target, length);
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray contents()
{
    return QByteArray::number(qint64(::getpid())) + '\n' + programName("self") + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

bool isStale(const QByteArray& text, const struct stat& st)
{
    const QByteArrayList lines = text.split('\n');
    bool known = false;
    const qint64 pid = lines.size() > 1 ? lines.at(0).toLongLong(&known) : 0;
    if (known && pid > 0) {
        auto line = [&](qsizetype i) { return i + 1 < lines.size() ? lines.at(i) : QByteArray(); };
        const QByteArray host = line(2);
        bool sameMachine = host.isEmpty() || host == QSysInfo::machineHostName().toUtf8();
        const QByteArray ourId = QSysInfo::machineUniqueId();
        if (!line(3).isEmpty() && !ourId.isEmpty())
            sameMachine = line(3) == ourId;
        if (sameMachine) {
            if (!line(4).isEmpty() && line(4) != QSysInfo::bootUniqueId())
                return true;
            if (pid > std::numeric_limits<pid_t>::max() ||
                (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
                return true;
            const QByteArray app = line(1);
            if (programName(QByteArray::number(pid)) != app.mid(app.lastIndexOf('/') + 1))
                return true;
        }
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ageMs = (qint64(now.tv_sec) - st.st_mtim.tv_sec) * 1000 +
                         (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
    return std::abs(ageMs) > kStaleMs;
}

// take() at `depth`: 0 for the settings file's lock, 1 for the `.rmlock`
// that guards the removal of a stale one, and so on; from depth 2 on, a
// stale lock is no longer removed.
Result takeAtDepth(const QByteArray& path, int waitMs, int depth, int* fd);

// Creates the lock; Held when one is in place, Failed with errno set when
// it cannot be made (a read-only folder, a full disk).
Result create(const QByteArray& path, int* fd)
{
    const int made = ::open(path.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (made < 0)
        return errno == EEXIST ? Result::Held : Result::Failed;
    // Held from the start, so that nobody takes it for stale and removes it.
    ::flock(made, LOCK_EX | LOCK_NB);
    if (!fdio::writeAll(made, contents())) {
        const int error = errno;
        ::unlink(path.constData());
        ::close(made);
        errno = error;
        return Result::Failed;
    }
    *fd = made;
    return Result::Taken;
}

// The lock in place: Taken when it was stale and is now gone (or was gone
// already), so that it can be made again.
Result judge(const QByteArray& path, int depth)
{
    fdio::RegularFile inPlace = fdio::openRegular(path, O_RDWR | O_NOFOLLOW);
    if (inPlace.found == fdio::Opened::Failed && (errno == EACCES || errno == EROFS))
        inPlace = fdio::openRegular(path, O_RDONLY | O_NOFOLLOW);
    if (inPlace.found != fdio::Opened::File)
        return inPlace.found == fdio::Opened::Missing      ? Result::Taken
               : inPlace.found == fdio::Opened::NotRegular ? Result::NotAFile
                                                           : Result::Held;
    const int fd = inPlace.fd.get(); // closed by its owner at the return
    const struct stat& st = inPlace.status;
    QByteArray text;
    Result result = Result::Held;
    if (fdio::readAtMost(fd, kReadBytes, st.st_size, &text) && isStale(text, st) && depth < 2) {
        // Removed by one writer at a time, once nobody holds it, and only
        // while it is still the lock judged stale.
        int removal = -1;
        const QByteArray removalPath = path + ".rmlock";
        if (takeAtDepth(removalPath, 0, depth + 1, &removal) == Result::Taken) {
            struct stat now {};
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &now) == 0 &&
                now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                ::unlink(path.constData()) == 0)
                result = Result::Taken;
            release(removalPath, removal);
        }
    }
    return result;
}

Result takeAtDepth(const QByteArray& path, int waitMs, int depth, int* fd)
{
    const QDeadlineTimer deadline(waitMs);
    int takenOver = 0;
    for (;;) {
        const Result made = create(path, fd);
        if (made != Result::Held)
            return made;
        const Result inPlace = judge(path, depth);
        if (inPlace == Result::NotAFile)
            return inPlace;
        // A stale lock just removed is made again at once, however short the wait.
        if (inPlace == Result::Taken && ++takenOver <= 3)
            continue;
        if (deadline.hasExpired())
            return Result::Held;
        QThread::msleep(ulong(qMin<qint64>(kRetryMs, deadline.remainingTime())));
    }
}

} // namespace

Result take(const QByteArray& path, int waitMs, int* fd)
{
    return takeAtDepth(path, waitMs, 0, fd);
}

void release(const QByteArray& path, int fd)
{
    // Removed while still flock()ed: no one can have taken it over.
    ::unlink(path.constData());
    ::close(fd);
}

} // namespace settings::lock
