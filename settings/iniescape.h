#pragma once

#include <QByteArray>
#include <QString>

// A text value as it stands after "key=" in an INI file that QSettings
// reads and writes, so that the settings store and QSettings each read what
// the other wrote. Text only: a value QSettings writes for another type
// ("@Variant(...)", "@ByteArray(...)") reads as the characters it is.
namespace settings::ini {

// The raw value text (trimmed, as it follows "=") with QSettings' escapes
// undone: double quotes group, a backslash escapes (\n, \t, \\, \",
// \xHHHH, \ooo, ...), and a leading "@@" stands for "@". Bytes outside the
// escapes are UTF-8.
QString unescape(const QByteArray& raw);

// `value` as QSettings writes a text value: escaped, in UTF-8, a leading
// "@" doubled, and in double quotes where it holds ';', ',' or '=' or
// starts or ends with a space. A lone surrogate (a native name's byte
// that is not UTF-8) is written as a \x escape, which both read back as
// that code unit.
QByteArray escape(const QString& value);

} // namespace settings::ini
