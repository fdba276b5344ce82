#include "settings/settingsstore.h"

#include "program/say.h"
#include "settings/iniescape.h"
#include "settings/settingsfile.h"
#include "settings/settingslock.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cmath>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace settings {

namespace {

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
    return found.line < 0 ? defaultValue : ini::unescape(found.rawValue);
}

namespace {

// Says once that a save to the settings file at `path` was not made, and
// `why`. `cause`: see say::once(); the words themselves when they are the
// same at every attempt.
void sayNotSaved(const QString& path, const QString& why, const QString& cause = QString())
{
    say::once(QStringLiteral("could not save settings to %1 (%2); the file is left as it was")
                  .arg(path, why),
              cause);
}

// Makes the folder of the settings file at `path`; false, said once, when
// it cannot be made.
bool makeStoreFolder(const QString& path)
{
    if (makeFolder(QFileInfo(path).path()))
        return true;
    const int error = errno;
    sayNotSaved(path, QStringLiteral("making its folder: %1").arg(say::errorText(error)));
    return false;
}

// Takes `lockPath`, the lock of the settings file at `path`, into `*lockFd`
// (lock::release() gives it back); false, said once, when it cannot be had
// within kLockWaitMs. The same lock QSettings takes, so that both kinds of
// writer agree.
bool takeStoreLock(const QString& path, const QByteArray& lockPath, int* lockFd)
{
    switch (lock::take(lockPath, kLockWaitMs, lockFd)) {
    case lock::Result::Taken:
        return true;
    case lock::Result::Held:
        say::once(QStringLiteral("the settings file %1 is locked by another process (%2); settings "
                                 "are not saved")
                      .arg(path, QFile::decodeName(lockPath)));
        return false;
    case lock::Result::NotAFile:
        sayNotSaved(
            path,
            QStringLiteral("its lock %1 is not a regular file").arg(QFile::decodeName(lockPath)));
        return false;
    case lock::Result::Failed: {
        const int error = errno;
        sayNotSaved(path, QStringLiteral("making its lock %1: %2")
                              .arg(QFile::decodeName(lockPath), say::errorText(error)));
        return false;
    }
    }
    return false;
}

// The file a save to `path` replaces, or empty, said once, when there is
// none this process may replace.
//
// Through a link, or a chain of them, the file at its end is replaced and
// the link stays, as QSaveFile does. The link's own folder holds the lock,
// where QSettings takes it too. A dangling link gets its file (its folder
// must exist); a loop is no file at all.
//
// Only a file this process may write is replaced, as QSaveFile has it: a
// read-only file, or one in a folder that cannot take the new file, is left
// as it is, whether named by a link or not, and a link to it is never
// replaced instead. (Renaming over a read-only file in a writable folder
// would succeed, and would defeat the read-only mark.)
QString replaceableFile(const QString& path)
{
    const QString target = fileBehindLinks(path);
    if (target.isEmpty()) {
        const int error = errno;
        sayNotSaved(path, QStringLiteral("following its link: %1").arg(say::errorText(error)));
        return {};
    }
    if (!mayReplace(target)) {
        const int error = errno;
        sayNotSaved(path,
                    QStringLiteral("%1 may not be written: %2").arg(target, say::errorText(error)));
        return {};
    }
    return target;
}

// `contents` with `key` of `section` set to `value`: the key's line
// replaced, or a new line at the end of the section's first block, or a new
// section at the end of the file (after an empty line).
QByteArray withEntry(const QByteArray& contents, const QString& section, const QString& key,
                     const QString& value)
{
    Lines lines = splitLines(contents);
    const QByteArray entry = key.toUtf8() + '=' + ini::escape(value);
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
    return lines.joined();
}

// Puts `out` in place of `target`, the file behind the settings file at
// `path`, keeping the owner and mode of `old` (null when there was no
// file); what fails is said once.
void replaceStore(const QString& path, const QString& target, const QByteArray& out,
                  const struct stat* old)
{
    // Never more than the store reads back, or every setting would be lost
    // from the next run on.
    if (out.size() > kMaxFileBytes) {
        sayNotSaved(path, QStringLiteral("it would grow past %1 bytes, more than is read back")
                              .arg(kMaxFileBytes));
        return;
    }
    QString step;
    QString newFile;
    if (!replaceFile(target, out, old, &step, &newFile)) {
        // Said once per file, step and error: every attempt has a new file
        // of another name.
        const int error = errno;
        sayNotSaved(path, QStringLiteral("%1: %2").arg(step.arg(newFile), say::errorText(error)),
                    QStringLiteral("replacing ") + target + QStringLiteral(": ") + step +
                        QStringLiteral(": ") + QString::number(error));
    }
}

} // namespace

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value)
{
    const QString path = storePath(app);
    if (path.isEmpty() || !makeStoreFolder(path))
        return;
    const QByteArray lockPath = QFile::encodeName(path) + ".lock";
    int lockFd = -1;
    if (!takeStoreLock(path, lockPath, &lockFd))
        return;
    const auto unlock = qScopeGuard([&] { lock::release(lockPath, lockFd); });

    const QString target = replaceableFile(path);
    if (target.isEmpty())
        return;
    QByteArray contents;
    struct stat old {};
    const Read read = readStore(target, &contents, &old);
    if (read == Read::Unusable)
        return;
    replaceStore(path, target, withEntry(contents, section, key, value),
                 read == Read::Contents ? &old : nullptr);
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
