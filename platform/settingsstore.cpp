#include "platform/settingsstore.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace settings {

namespace {

// Says each trouble once per run (the same words are not repeated).
void warnOnce(const QString& message)
{
    static QSet<QString> said;
    if (said.contains(message))
        return;
    said.insert(message);
    std::fprintf(stderr, "vexlorin: %s\n", qUtf8Printable(message));
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// How an environment variable stands, for a message.
QString describe(const char* name, const QByteArray& value)
{
    if (value.isNull())
        return QStringLiteral("%1 is not set").arg(QLatin1String(name));
    if (value.isEmpty())
        return QStringLiteral("%1 is empty").arg(QLatin1String(name));
    return QStringLiteral("%1 is not an absolute path (%2)")
        .arg(QLatin1String(name), QFile::decodeName(value));
}

// The settings file by the XDG base directory rules: $XDG_CONFIG_HOME when
// it is an absolute path, otherwise $HOME/.config when HOME is one. Neither
// (no HOME, or only relative values) means no settings file at all, said
// once; a relative value would put the file wherever the program was
// started from.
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
        warnOnce(
            QStringLiteral("no settings folder: %1 and %2; settings are neither read nor saved")
                .arg(describe("XDG_CONFIG_HOME", configHome), describe("HOME", home)));
        return {};
    }
    return folder + QLatin1Char('/') + app + QLatin1Char('/') + app + QStringLiteral(".conf");
}

// Makes `folder` and any missing parent, each private to the user as the
// XDG rules ask; false with errno set when it cannot.
bool makeFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? native : native.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Reads what `fd` holds from its start, at most `limit` bytes; `expected`
// (its size when last looked at) only saves growing the buffer. False with
// errno set on a read error.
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

// Writes all of `data`; false with errno set when it cannot.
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

enum class Read { Missing, Contents, Unusable };

// The whole file, when it is a regular file of a sane size, and its status.
// Opened without blocking and checked on the open descriptor, so that a
// FIFO put in its place can neither hang the open nor slip in between a
// check and the open.
Read readStore(const QString& path, QByteArray* contents, struct stat* status = nullptr)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return Read::Missing;
        warnOnce(
            QStringLiteral("cannot read the settings file %1: %2").arg(path, errorText(errno)));
        return Read::Unusable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        warnOnce(QStringLiteral("the settings file %1 is not a regular file of at most %2 bytes; "
                                "settings are neither read nor saved")
                     .arg(path)
                     .arg(kMaxFileBytes));
        return Read::Unusable;
    }
    // One byte more than the limit tells a file that has grown since.
    const bool read = readAtMost(fd, kMaxFileBytes + 1, st.st_size, contents);
    const int error = errno;
    ::close(fd);
    if (!read || contents->size() > kMaxFileBytes) {
        warnOnce(QStringLiteral("cannot read the settings file %1: %2")
                     .arg(path, read ? errorText(EFBIG) : errorText(error)));
        contents->clear();
        return Read::Unusable;
    }
    if (status)
        *status = st;
    return Read::Contents;
}

// The file as lines, each with its own line end ("\n", "\r\n", "\r", or
// none for a last line without one) and the UTF-8 byte order mark it may
// start with, so that a save gives back every byte it does not change.
struct Lines {
    QByteArray bom;
    QByteArrayList text; // without line ends
    QByteArrayList ends;

    // The line end for a new line: the file's first, LF when it has none.
    QByteArray newLineEnd() const
    {
        for (const QByteArray& end : ends) {
            if (!end.isEmpty())
                return end;
        }
        return QByteArrayLiteral("\n");
    }
    // A new line before line `at` (or at the end); a last line without a
    // line end gets one first, and the new line, now last, goes without.
    void insert(qsizetype at, const QByteArray& line)
    {
        QByteArray end = newLineEnd();
        if (at == text.size() && at > 0 && ends.last().isEmpty())
            std::swap(ends.last(), end);
        text.insert(at, line);
        ends.insert(at, end);
    }
    QByteArray joined() const
    {
        QByteArray out = bom;
        for (qsizetype i = 0; i < text.size(); ++i)
            out += text.at(i) + ends.at(i);
        return out;
    }
};

Lines splitLines(const QByteArray& contents)
{
    static const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
    Lines lines;
    qsizetype start = 0;
    if (contents.startsWith(kBom)) {
        lines.bom = kBom;
        start = kBom.size();
    }
    while (start < contents.size()) {
        qsizetype end = start;
        while (end < contents.size() && contents.at(end) != '\n' && contents.at(end) != '\r')
            ++end;
        qsizetype next = end;
        if (next < contents.size())
            next += contents.at(next) == '\r' && next + 1 < contents.size() &&
                            contents.at(next + 1) == '\n'
                        ? 2
                        : 1;
        lines.text << contents.mid(start, end - start);
        lines.ends << contents.mid(end, next - end);
        start = next;
    }
    return lines;
}

// The settings file's lock, kept by Qt's lock-file protocol (QLockFile's,
// which QSettings uses on the same file): `<file>.lock`, created
// exclusively, holding the holder's process id, program name, host name,
// machine id and boot id, a line each, and flock()ed by its holder for as
// long as it is there. A lock in place is stale when its process is gone
// (or the id now names another program, or the machine has booted since),
// or whatever it holds, when it is older than 30 s; a stale lock that
// nobody flock()s is removed, under `<lock>.rmlock`, and the lock made
// anew. Unlike QLockFile, the lock in place must be a regular file, is
// opened without blocking or following a link, and is read no further than
// the protocol's few lines, so that nothing in its place can hold a save.
namespace lock {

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

enum class Result { Taken, Held, NotAFile, Failed };

Result take(const QByteArray& path, int waitMs, int depth, int* fd);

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
    if (!writeAll(made, contents())) {
        const int error = errno;
        ::unlink(path.constData());
        ::close(made);
        errno = error;
        return Result::Failed;
    }
    *fd = made;
    return Result::Taken;
}

void release(const QByteArray& path, int fd)
{
    // Removed while still flock()ed: no one can have taken it over.
    ::unlink(path.constData());
    ::close(fd);
}

// The lock in place: Taken when it was stale and is now gone (or was gone
// already), so that it can be made again.
Result judge(const QByteArray& path, int depth)
{
    struct stat named {};
    if (::lstat(path.constData(), &named) != 0)
        return errno == ENOENT ? Result::Taken : Result::Held;
    if (!S_ISREG(named.st_mode))
        return Result::NotAFile;
    int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? Result::Taken : errno == ELOOP ? Result::NotAFile : Result::Held;
    struct stat st {};
    QByteArray text;
    Result result = Result::Held;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = Result::NotAFile;
    } else if (readAtMost(fd, kReadBytes, st.st_size, &text) && isStale(text, st) && depth < 2) {
        // Removed by one writer at a time, once nobody holds it, and only
        // while it is still the lock judged stale.
        int removal = -1;
        const QByteArray removalPath = path + ".rmlock";
        if (take(removalPath, 0, depth + 1, &removal) == Result::Taken) {
            struct stat now {};
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &now) == 0 &&
                now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                ::unlink(path.constData()) == 0)
                result = Result::Taken;
            release(removalPath, removal);
        }
    }
    ::close(fd);
    return result;
}

// Takes the lock, waiting up to `waitMs` for its holder to let go of it.
Result take(const QByteArray& path, int waitMs, int depth, int* fd)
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

} // namespace lock

// Writes `data` whole to a new file beside `path`, and only then renames it
// over `path`; the new file gets the old one's owner and mode (`old`), or
// the usual 0666 less the umask when there is none. False with errno set
// and the failed step named in `step` when it cannot: the new file is
// removed again, and `path` is untouched.
bool replaceFile(const QString& path, const QByteArray& data, const struct stat* old, QString* step)
{
    const QByteArray native = QFile::encodeName(path);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = native + '.';
        for (int i = 0; i < 6; ++i)
            temp += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        fd = ::open(temp.constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    old ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    const QString tempName = QFile::decodeName(temp);
    if (fd < 0) {
        *step = QStringLiteral("creating %1").arg(tempName);
        return false;
    }
    auto fail = [&](const QString& what) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        errno = error;
        *step = what.arg(tempName);
        return false;
    };
    struct stat made {};
    if (old) {
        // Owner first: a change of owner clears the set-id bits of the mode.
        if (::fstat(fd, &made) != 0)
            return fail(QStringLiteral("reading back %1"));
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
            ::fchown(fd, old->st_uid, old->st_gid) != 0)
            return fail(QStringLiteral("giving %1 the settings file's owner"));
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            return fail(QStringLiteral("giving %1 the settings file's mode"));
    }
    if (!writeAll(fd, data))
        return fail(QStringLiteral("writing %1"));
    // A file system that cannot sync (EINVAL) has nothing more to write.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return fail(QStringLiteral("writing %1 to disk"));
    const int closed = ::close(fd);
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

// A section header's name ("[Settings]" -> "Settings"), or nothing for any
// other line. A header without its closing bracket names no section.
std::optional<QByteArray> sectionOf(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith('[') && trimmed.endsWith(']'))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    if (trimmed.startsWith('['))
        return QByteArray(); // unnamed: the keys under it belong to no section we know
    return std::nullopt;
}

// A "key = value" line's key and raw value text.
bool splitEntry(const QByteArray& line, QByteArray* key, QByteArray* value)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
        return false;
    const qsizetype equals = trimmed.indexOf('=');
    if (equals <= 0)
        return false;
    *key = trimmed.left(equals).trimmed();
    *value = trimmed.mid(equals + 1).trimmed();
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// QSettings' INI escapes undone: double quotes group, a backslash escapes
// (\n, \t, \\, \", \xHHHH, \ooo, ...). A leading "@@" is QSettings' way of
// writing text that starts with "@". Anything else starting with "@"
// (@Variant, @ByteArray) is kept as the text it is.
QString unescape(const QByteArray& raw)
{
    QString text;
    QByteArray utf8Run;
    auto flush = [&] {
        text += QString::fromUtf8(utf8Run);
        utf8Run.clear();
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '"')
            continue;
        if (c != '\\' || i + 1 >= raw.size()) {
            utf8Run += c;
            continue;
        }
        const char e = raw.at(++i);
        switch (e) {
        case 'a':
            utf8Run += '\a';
            break;
        case 'b':
            utf8Run += '\b';
            break;
        case 'f':
            utf8Run += '\f';
            break;
        case 'n':
            utf8Run += '\n';
            break;
        case 'r':
            utf8Run += '\r';
            break;
        case 't':
            utf8Run += '\t';
            break;
        case 'v':
            utf8Run += '\v';
            break;
        case 'x': {
            uint code = 0;
            int digits = 0;
            while (i + 1 < raw.size() && digits < 4 && hexValue(raw.at(i + 1)) >= 0) {
                code = code * 16 + uint(hexValue(raw.at(++i)));
                ++digits;
            }
            flush();
            text += QChar(char16_t(code));
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                uint code = uint(e - '0');
                for (int digits = 1; digits < 3 && i + 1 < raw.size() && raw.at(i + 1) >= '0' &&
                                     raw.at(i + 1) <= '7';
                     ++digits)
                    code = code * 8 + uint(raw.at(++i) - '0');
                flush();
                text += QChar(char16_t(code));
            } else {
                utf8Run += e; // \" \' \\ \? and anything unknown: the character itself
            }
            break;
        }
    }
    flush();
    if (text.startsWith(QStringLiteral("@@")))
        text.remove(0, 1);
    return text;
}

// Text as QSettings writes a text value, so that either can read the other.
// A lone surrogate (a native name's byte that is not UTF-8) is written as a
// \x escape, which both read back as that code unit.
QByteArray escape(const QString& value)
{
    const QString text = value.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value : value;
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const char16_t c = ch.unicode();
        if (escapeNextIfHexDigit && c < 0x80 && hexValue(char(c)) >= 0) {
            out += "\\x" + QByteArray::number(uint(c), 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (c) {
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += text.mid(i, 2).toUtf8();
                ++i;
            } else if (c < 0x20 || ch.isSurrogate()) {
                out += "\\x" + QByteArray::number(uint(c), 16);
                escapeNextIfHexDigit = true;
            } else {
                if (c == ';' || c == ',' || c == '=')
                    needsQuotes = true;
                out += QString(ch).toUtf8();
            }
            break;
        }
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

struct Found {
    qsizetype line = -1;       // the key's line, -1 when absent
    qsizetype sectionEnd = -1; // after the last entry of the section's first block
    bool sectionSeen = false;
    QByteArray rawValue;
};

Found find(const QByteArrayList& lines, const QByteArray& section, const QByteArray& key)
{
    Found found;
    bool inSection = false;
    bool firstBlock = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines.at(i))) {
            inSection = *name == section;
            firstBlock = inSection && !found.sectionSeen;
            if (firstBlock)
                found.sectionEnd = i + 1;
            found.sectionSeen = found.sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        QByteArray entryKey;
        QByteArray value;
        if (!splitEntry(lines.at(i), &entryKey, &value))
            continue;
        if (firstBlock)
            found.sectionEnd = i + 1;
        if (entryKey == key && found.line < 0) {
            found.line = i;
            found.rawValue = value;
        }
    }
    return found;
}

} // namespace

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    const QString path = storePath(app);
    QByteArray contents;
    if (path.isEmpty() || readStore(path, &contents) != Read::Contents)
        return defaultValue;
    const Found found = find(splitLines(contents).text, section.toUtf8(), key.toUtf8());
    return found.line < 0 ? defaultValue : unescape(found.rawValue);
}

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value)
{
    const QString path = storePath(app);
    if (path.isEmpty())
        return;
    auto notSaved = [&](const QString& why) {
        warnOnce(QStringLiteral("could not save settings to %1 (%2); the file is left as it was")
                     .arg(path, why));
    };
    if (!makeFolder(QFileInfo(path).path())) {
        const int error = errno;
        notSaved(QStringLiteral("making its folder: %1").arg(errorText(error)));
        return;
    }
    // The same lock QSettings takes, so that both kinds of writer agree.
    const QByteArray lockPath = QFile::encodeName(path) + ".lock";
    int lockFd = -1;
    switch (lock::take(lockPath, kLockWaitMs, 0, &lockFd)) {
    case lock::Result::Taken:
        break;
    case lock::Result::Held:
        warnOnce(QStringLiteral("the settings file %1 is locked by another process (%2); settings "
                                "are not saved")
                     .arg(path, QFile::decodeName(lockPath)));
        return;
    case lock::Result::NotAFile:
        notSaved(
            QStringLiteral("its lock %1 is not a regular file").arg(QFile::decodeName(lockPath)));
        return;
    case lock::Result::Failed: {
        const int error = errno;
        notSaved(QStringLiteral("making its lock %1: %2")
                     .arg(QFile::decodeName(lockPath), errorText(error)));
        return;
    }
    }
    const auto unlock = qScopeGuard([&] { lock::release(lockPath, lockFd); });

    // Through a link, the file it names is replaced, as QSaveFile does.
    const QFileInfo info(path);
    const QString target =
        info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
    QByteArray contents;
    struct stat old {};
    const Read read = readStore(target, &contents, &old);
    if (read == Read::Unusable)
        return;

    Lines lines = splitLines(contents);
    const QByteArray entry = key.toUtf8() + '=' + escape(value);
    const Found found = find(lines.text, section.toUtf8(), key.toUtf8());
    if (found.line >= 0) {
        lines.text[found.line] = entry;
    } else if (found.sectionSeen) {
        lines.insert(found.sectionEnd, entry);
    } else {
        if (!lines.text.isEmpty() && !lines.text.last().trimmed().isEmpty())
            lines.insert(lines.text.size(), QByteArray());
        lines.insert(lines.text.size(), '[' + section.toUtf8() + ']');
        lines.insert(lines.text.size(), entry);
    }
    const QByteArray out = lines.joined();
    // Never more than the store reads back, or every setting would be lost
    // from the next run on.
    if (out.size() > kMaxFileBytes) {
        notSaved(QStringLiteral("it would grow past %1 bytes, more than is read back")
                     .arg(kMaxFileBytes));
        return;
    }
    QString step;
    if (!replaceFile(target, out, read == Read::Contents ? &old : nullptr, &step)) {
        const int error = errno;
        notSaved(QStringLiteral("%1: %2").arg(step, errorText(error)));
    }
}

QString formatSingle(float value)
{
    return QString::number(static_cast<double>(value), 'g', 7);
}

float parseSingle(const QString& text)
{
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

} // namespace settings
