/*
 * Finds the settings file, reads it with a size limit and replaces it by way of a new file and a
 * rename. storePath() gives the path to work on, and readStore() can hand back the status that
 * replaceFile() takes as `old` for owner and mode. Since rename() replaces a link rather than its
 * target, a linked settings file needs fileBehindLinks() before replaceFile(). No file state is
 * kept between calls, so what one call found may have changed by the next.
 */
#include "settings/settingsfile.h"

#include "posix/fdio.h"
#include "program/say.h"
#include "settings/settingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace settings {

namespace {

// How an environment variable stands, for a message.
QString describe(const char* name, const QByteArray& value)
{
    // qgetenv() returns a null array for an unset variable, and null counts as empty too, so this
    // test comes first.
    if (value.isNull())
        return QStringLiteral("%1 is not set").arg(QLatin1String(name));
    if (value.isEmpty())
        return QStringLiteral("%1 is empty").arg(QLatin1String(name));
    return QStringLiteral("%1 is not an absolute path (%2)")
        .arg(QLatin1String(name), QFile::decodeName(value));
}

} // namespace

QString storePath(const QString& app)
{
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    // Without the trailing slashes, so that a HOME of "/" gives "/.config".
    auto withoutTrailingSlashes = [](QByteArray path) {
        while (path.endsWith('/'))
            path.chop(1);
        return QFile::decodeName(path);
    };
    QString folder;
    if (configHome.startsWith('/')) {
        folder = withoutTrailingSlashes(configHome);
    } else if (home.startsWith('/')) {
        folder = withoutTrailingSlashes(home) + QStringLiteral("/.config");
    } else {
        say::once(
            QStringLiteral("no settings folder: %1 and %2; settings are neither read nor saved")
                .arg(describe("XDG_CONFIG_HOME", configHome), describe("HOME", home)));
        return {};
    }
    // HOME=/home/u/ and the app "demo" give /home/u/.config/demo/demo.conf.
    return folder + QLatin1Char('/') + app + QLatin1Char('/') + app + QStringLiteral(".conf");
}

bool makeFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    // The search starts after the first character, so "/a/b" makes "/a", then "/a/b"; no slash
    // left (-1) means the whole path and the last round.
    for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? native : native.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    // EEXIST above does not say what is there, so a plain file of that name is told apart here; a
    // link to a folder passes.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

Read readStore(const QString& path, QByteArray* contents, struct stat* status)
{
    const fdio::RegularFile file = fdio::openRegular(QFile::encodeName(path), O_RDONLY);
    const struct stat& st = file.status;
    if (file.found == fdio::Opened::Missing)
        return Read::Missing;
    if (file.found == fdio::Opened::Failed) {
        say::once(QStringLiteral("cannot read the settings file %1: %2")
                      .arg(path, say::errorText(errno)));
        return Read::Unusable;
    }
    if (file.found == fdio::Opened::NotRegular || st.st_size > kMaxFileBytes) {
        say::once(QStringLiteral("the settings file %1 is not a regular file of at most %2 bytes; "
                                 "settings are neither read nor saved")
                      .arg(path)
                      .arg(kMaxFileBytes));
        return Read::Unusable;
    }
    // One byte more than the limit tells a file that has grown since.
    const bool read = fdio::readAtMost(file.fd.get(), kMaxFileBytes + 1, st.st_size, contents);
    // Saved before the message is built, which may change errno.
    const int error = errno;
    // A read that succeeds but brings kMaxFileBytes + 1 bytes has no errno of its own, so the
    // message uses EFBIG.
    if (!read || contents->size() > kMaxFileBytes) {
        say::once(QStringLiteral("cannot read the settings file %1: %2")
                      .arg(path, read ? say::errorText(EFBIG) : say::errorText(error)));
        contents->clear();
        return Read::Unusable;
    }
    if (status)
        *status = st;
    return Read::Contents;
}

QString fileBehindLinks(const QString& path)
{
    QByteArray current = QFile::encodeName(path);
    // One look more than kMaxLinks, so that the file behind the last link allowed is still found.
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0) {
            // Nothing there yet: the file to make.
            return errno == ENOENT ? QFile::decodeName(current) : QString();
        }
        if (!S_ISLNK(st.st_mode))
            return QFile::decodeName(current);
        QByteArray text(4096, '\0');
        const ssize_t length = ::readlink(current.constData(), text.data(), size_t(text.size()));
        if (length < 0)
            return {};
        // readlink() cuts a long target without an error, so a full buffer may hold only part of
        // it.
        if (length >= text.size()) {
            errno = ENAMETOOLONG;
            return {};
        }
        text.truncate(length);
        // A target of "b" in "/a/link" gives "/a/b".
        if (text.startsWith('/'))
            current = text;
        else
            current = current.left(current.lastIndexOf('/') + 1) + text;
    }
    errno = ELOOP;
    return {};
}

bool mayReplace(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // For "/x.conf" the last slash is at 0, and the minimum of 1 keeps "/" rather than an empty
    // name.
    const QByteArray folder = native.left(qMax<qsizetype>(native.lastIndexOf('/'), 1));
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return false;
    return ::access(native.constData(), W_OK) == 0 || errno == ENOENT;
}

bool replaceFile(const QString& path, const QByteArray& data, const struct stat* old, QString* step,
                 QString* newFile)
{
    const QByteArray native = QFile::encodeName(path);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        // Beside the target, as rename() cannot cross file systems.
        temp = native + '.';
        // sizeof counts the closing NUL, which the 1 taken off keeps out of the name.
        for (int i = 0; i < 6; ++i)
            temp += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        // O_EXCL makes a name in use fail with EEXIST, for another try. With an old file, 0600
        // keeps others out until its owner and mode are set.
        fd = ::open(temp.constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    old ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    *newFile = QFile::decodeName(temp);
    if (fd < 0) {
        *step = QStringLiteral("creating %1");
        return false;
    }
    // Cleans up after a failed step; errno is saved first, since close() and unlink() may change
    // it.
    auto fail = [&](const QString& what) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        errno = error;
        *step = what;
        return false;
    };
    struct stat made {};
    if (old) {
        // Owner first: a change of owner clears the set-id bits of the mode.
        if (::fstat(fd, &made) != 0)
            return fail(QStringLiteral("reading back %1"));
        // Asked only when they differ, as an ordinary user may not give a file away.
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
            ::fchown(fd, old->st_uid, old->st_gid) != 0)
            return fail(QStringLiteral("giving %1 the settings file's owner"));
        // The mask keeps the permission, set-id and sticky bits and drops the file type.
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            return fail(QStringLiteral("giving %1 the settings file's mode"));
    }
    // Written and synced before the rename, so that after a crash the name does not stand for a
    // half-written file.
    if (!fdio::writeAll(fd, data))
        return fail(QStringLiteral("writing %1"));
    // A file system that cannot sync (EINVAL) has nothing more to write.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return fail(QStringLiteral("writing %1 to disk"));
    const int closed = ::close(fd);
    // fail() must not close the number again, which another thread may have been given by now.
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return fail(QStringLiteral("closing %1"));
    if (::rename(temp.constData(), native.constData()) != 0)
        return fail(QStringLiteral("renaming %1"));
    // The rename itself to disk; the new file is in place whatever this says.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace settings
