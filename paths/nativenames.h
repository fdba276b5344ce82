#pragma once

#include <QByteArray>
#include <QString>

// Native file names are bytes; the toolkit's own conversion keeps only what
// is valid UTF-8 and turns the rest into U+FFFD, after which the file can no
// longer be found. Here a byte that is not part of valid UTF-8 (a name
// copied from an old system, say) becomes the code point U+DC00 + byte, a
// lone low surrogate, and turns back into that byte on the way to the disk
// ("surrogate escape"). Such names can be listed, shown (the toolkit draws
// the escapes as replacement characters), added and opened. A character
// beyond U+FFFF is a surrogate pair whose low half may lie in the escapes'
// range; only a low surrogate that does not end a pair is an escape, and
// decode() never leaves a high surrogate alone, so the two never meet.
//
// Every native path the program got from these functions must reach the
// system through encode(), never through QFile::encodeName().
namespace nativenames {

QString decode(const QByteArray& bytes);
QByteArray encode(const QString& name);

} // namespace nativenames
