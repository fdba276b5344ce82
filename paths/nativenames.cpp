#include "paths/nativenames.h"

#include <QRegularExpression>

#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace nativenames {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at bytes[i], or 0 when there is
// none (a stray continuation byte, an overlong form, an encoded surrogate,
// a code point beyond U+10FFFF, or a sequence cut short).
int validSequence(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char lead = at(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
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

// Only the bytes that can fail to be UTF-8 (0x80..0xFF) are ever escaped.
bool isEscape(QChar c)
{
    return c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF;
}

// The name as the toolkit shows it: each escape (a lone surrogate) as the
// replacement character; characters beyond U+FFFF stay as they are.
QString shown(QString name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() &&
            name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (name.at(i).isSurrogate())
            name[i] = QChar::ReplacementCharacter;
    }
    return name;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// What an entry of a folder is, links followed.
enum class Kind { Other, File, Folder };

// The folder's entry's kind from what reading the folder already told
// (most file systems say whether an entry is a file or a folder); only
// links and entries of unknown type cost a stat.
Kind kindOf(DIR* dir, const dirent* entry)
{
    if (entry->d_type == DT_REG)
        return Kind::File;
    if (entry->d_type == DT_DIR)
        return Kind::Folder;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return Kind::Other;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0)
        return Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

// The names of a folder's entries of one kind for which `keep` (given the
// name, the folder's descriptor and the entry) says yes.
template <typename Keep> QStringList entries(const QString& nativeFolder, Kind kind, Keep keep)
{
    QStringList names;
    const QByteArray folder = encode(nativeFolder);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.' || kindOf(dir.get(), entry) != kind)
            continue;
        const QString decoded = decode(QByteArray(entry->d_name));
        if (keep(decoded, ::dirfd(dir.get()), entry))
            names.append(decoded);
    }
    return names;
}

} // namespace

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
        const QChar c = name.at(i);
        // A character beyond U+FFFF is a high and a low surrogate; its low
        // half (U+DC00..U+DFFF) can look like an escape, so pairs are
        // stepped over whole. decode() never leaves a high surrogate alone,
        // so an escape can never be taken for the second half of a pair.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!isEscape(c))
            continue;
        bytes += QStringView(name).mid(runStart, i - runStart).toUtf8();
        bytes += static_cast<char>(c.unicode() - kEscapeBase);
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
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(folder.constData(), R_OK | X_OK) == 0;
}

QStringList folders(const QString& nativeFolder)
{
    // Looked up from the folder itself, not through its whole path again.
    return entries(nativeFolder, Kind::Folder, [](const QString&, int fd, const dirent* entry) {
        return ::faccessat(fd, entry->d_name, R_OK | X_OK, 0) == 0;
    });
}

QStringList files(const QString& nativeFolder, const QStringList& patterns)
{
    QList<QRegularExpression> matchers;
    for (const QString& pattern : patterns) {
        matchers.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                           QRegularExpression::CaseInsensitiveOption));
    }
    return entries(nativeFolder, Kind::File, [&](const QString& name, int, const dirent*) {
        // Matched as shown: the regular expression engine takes only valid
        // UTF-16, which the escapes are not.
        const QString text = shown(name);
        for (const QRegularExpression& matcher : matchers) {
            if (matcher.match(text).hasMatch())
                return true;
        }
        return false;
    });
}

} // namespace nativenames
