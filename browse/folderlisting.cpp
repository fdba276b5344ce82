#include "browse/folderlisting.h"

#include "paths/nativenames.h"

#include <QRegularExpression>

#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace folderlisting {

namespace {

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
    const QByteArray folder = nativenames::encode(nativeFolder);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.' || kindOf(dir.get(), entry) != kind)
            continue;
        const QString decoded = nativenames::decode(QByteArray(entry->d_name));
        if (keep(decoded, ::dirfd(dir.get()), entry))
            names.append(decoded);
    }
    return names;
}

} // namespace

bool isOpenableFolder(const QString& nativeFolder)
{
    if (nativeFolder.isEmpty())
        return false;
    const QByteArray folder = nativenames::encode(nativeFolder);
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

} // namespace folderlisting
