/*
 * Converts file names between raw bytes and QString, and lists and checks folders with the result.
 * decode() keeps valid UTF-8 as text and stands one code unit from 0xDC80 to 0xDCFF in for each
 * other byte; encode() turns such units back into single bytes. Folder arguments are taken in
 * decoded form and encoded just before the system calls. Both listings share one directory walk,
 * differing in the test they hand it, and names come in directory order, unsorted.
 */
#include "platform/nativenames.h"

#include <QRegularExpression>

#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace nativenames {

namespace {

// Added to the byte it stands for: 0xE9 becomes 0xDCE9. Bytes below 0x80 are valid alone, so
// escapes start at 0xDC80.
constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at bytes[i], or 0 when there is
// none (a stray continuation byte, an overlong form, an encoded surrogate,
// a code point beyond U+10FFFF, or a sequence cut short).
int validSequence(const QByteArray& bytes, qsizetype i)
{
    // Unsigned, because a plain char may be negative and would then fail the range tests below.
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char lead = at(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    // Bounds of the second byte, narrowed below for four leads: E0 80 80 is refused as overlong
    // because 0x80 is under 0xA0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, which could otherwise lie past the end.
    if (i + length > bytes.size())
        return 0;
    if (at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    }
    return length;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Regular files and folders of a folder, by name (links followed).
template <typename Keep> QStringList entries(const QString& nativeFolder, Keep keep)
{
    QStringList names;
    const QByteArray folder = encode(nativeFolder);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    // A folder that cannot be opened gives the same empty list as one without matches.
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        // Drops "." and ".." along with the hidden entries.
        if (name.startsWith('.'))
            continue;
        struct stat st {};
        // Looked up by its raw bytes relative to the open folder. A link whose target is gone
        // fails here and is left out.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0)
            continue;
        const QString decoded = decode(name);
        if (keep(decoded, st))
            names.append(decoded);
    }
    return names;
}

} // namespace

// Valid sequences are gathered into a run and converted together when a bad byte or the end comes.
// A bad lead costs one byte only, so in C3 41 the C3 is escaped and the "A" survives.
QString decode(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = validSequence(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        name += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
        name += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes.at(i))));
        ++i;
        runStart = i;
    }
    name += QString::fromUtf8(bytes.constData() + runStart, bytes.size() - runStart);
    return name;
}

QByteArray encode(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool escaped = c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
        if (!escaped)
            continue;
        bytes += QStringView(name).mid(runStart, i - runStart).toUtf8();
        bytes += static_cast<char>(c - kEscapeBase);
        runStart = i + 1;
    }
    bytes += QStringView(name).mid(runStart).toUtf8();
    return bytes;
}

bool isOpenableFolder(const QString& nativeFolder)
{
    if (nativeFolder.isEmpty())
        return false;
    const QByteArray folder = encode(nativeFolder);
    struct stat st {};
    // Reading lists the names, but entries() also needs search permission to stat them.
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(folder.constData(), R_OK | X_OK) == 0;
}

QStringList folders(const QString& nativeFolder)
{
    return entries(nativeFolder,
                   [](const QString&, const struct stat& st) { return S_ISDIR(st.st_mode); });
}

// A name is kept when one pattern or more matches it whole, in either case; an empty pattern list
// keeps nothing.
QStringList files(const QString& nativeFolder, const QStringList& patterns)
{
    QList<QRegularExpression> matchers;
    for (const QString& pattern : patterns) {
        matchers.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                           QRegularExpression::CaseInsensitiveOption));
    }
    return entries(nativeFolder, [&](const QString& name, const struct stat& st) {
        if (!S_ISREG(st.st_mode))
            return false;
        // Matched as shown: the regular expression engine takes only valid
        // UTF-16, which the escapes are not.
        QString shown = name;
        for (QChar& c : shown) {
            if (c.isSurrogate())
                c = QChar::ReplacementCharacter;
        }
        for (const QRegularExpression& matcher : matchers) {
            if (matcher.match(shown).hasMatch())
                return true;
        }
        return false;
    });
}

} // namespace nativenames
