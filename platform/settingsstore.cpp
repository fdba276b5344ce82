#include "platform/settingsstore.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

QString storePath(const QString& app)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + app + QLatin1Char('/') + app + QStringLiteral(".conf");
}

// Says each kind of trouble once per run.
void warnOnce(const char* kind, const QString& message)
{
    static QSet<QByteArray> said;
    if (said.contains(kind))
        return;
    said.insert(kind);
    std::fprintf(stderr, "vexlorin: %s\n", qUtf8Printable(message));
}

enum class Read { Missing, Contents, Unusable };

// The whole file, when it is a regular file of a sane size. Opened without
// blocking and checked on the open descriptor, so that a FIFO put in its
// place can neither hang the open nor slip in between a check and the open.
Read readStore(const QString& path, QByteArray* contents)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return Read::Missing;
        warnOnce("unreadable", QStringLiteral("cannot read the settings file %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return Read::Unusable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        warnOnce("unusable", QStringLiteral("the settings file %1 is not a regular file of at "
                                            "most %2 bytes; settings are neither read nor saved")
                                 .arg(path)
                                 .arg(kMaxFileBytes));
        return Read::Unusable;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return Read::Unusable;
    *contents = file.read(kMaxFileBytes);
    return Read::Contents;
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
    QByteArray contents;
    if (readStore(storePath(app), &contents) != Read::Contents)
        return defaultValue;
    const Found found = find(contents.split('\n'), section.toUtf8(), key.toUtf8());
    return found.line < 0 ? defaultValue : unescape(found.rawValue);
}

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value)
{
    const QString path = storePath(app);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        warnOnce("folder", QStringLiteral("cannot make the settings folder for %1").arg(path));
        return;
    }
    // The same lock file QSettings uses, so that both kinds of writer agree.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        warnOnce("lock", QStringLiteral("the settings file %1 is locked (%2.lock); settings are "
                                        "not saved")
                             .arg(path, path));
        return;
    }
    QByteArray contents;
    if (readStore(path, &contents) == Read::Unusable)
        return;

    QByteArrayList lines = contents.split('\n');
    if (!contents.isEmpty() && contents.endsWith('\n'))
        lines.removeLast();
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    const QByteArray entry = key.toUtf8() + '=' + escape(value);
    const Found found = find(lines, section.toUtf8(), key.toUtf8());
    if (found.line >= 0) {
        lines[found.line] = entry;
    } else if (found.sectionSeen) {
        lines.insert(found.sectionEnd, entry);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QByteArray();
        lines << '[' + section.toUtf8() + ']' << entry;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines.join('\n') + '\n') < 0 ||
        !file.commit()) {
        warnOnce("write",
                 QStringLiteral("could not save settings to %1: %2").arg(path, file.errorString()));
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
