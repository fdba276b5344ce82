#pragma once

#include "program/identity.h"

#include <QString>

// The per-user store of text settings, addressed by application, section and
// key: one INI file per application, <app>/<app>.conf under
// $XDG_CONFIG_HOME when that is an absolute path, else under $HOME/.config
// (the XDG rules ignore a relative value); with neither (no HOME) there is
// no file, and settings are neither read nor saved. Values are under
// [<section>]. The file is read at
// each call; nothing is cached between a read and a write. It is the only
// file read: no system-wide or organisation-wide file supplies values.
//
// Every value is text, whatever it looks like: "@Variant(...)" and the like
// are read as the characters they are. The file stays readable by QSettings
// (the same escapes), and a write changes the one line of its key, leaving
// every other byte of the file as it was: lines the store cannot make sense
// of, a UTF-8 byte order mark, and line ends, LF, CRLF or CR alike (a new
// line takes the file's first line end).
//
// The store never waits long, never fails loudly and never loses the file:
// - a file that is not a regular file (a FIFO, a device, a folder) or is
//   larger than kMaxFileBytes counts as no settings and is never written
//   through; a save that would make the file larger than kMaxFileBytes is
//   not made, so that whatever the store writes it reads back;
// - a write takes the lock QSettings and QLockFile take (<file>.lock, by
//   their protocol, so that they exclude each other, stale locks included),
//   but only a regular file there counts as a lock, opened without
//   blocking or following a link and read no further than a few lines;
//   it waits at most kLockWaitMs for another writer and then gives up;
// - a write goes to a new file beside the old, which is renamed over it only
//   once every byte is on disk, with the old file's owner and mode (root
//   saving a user's file leaves it the user's; an owner that cannot be kept
//   means no save); a link is written through.
// Otherwise the old file is untouched. Each trouble, with its cause (no
// space, read-only, locked), is said once per run on stderr.
namespace settings {

// Where the program keeps its own settings: application and section.
inline const QString kApplication = QLatin1String(identity::kName);
inline const QString kSection = QStringLiteral("Settings");

constexpr int kLockWaitMs = 250;
constexpr qint64 kMaxFileBytes = 1 << 20;

// The stored text, or `defaultValue` when the key is absent or the file is
// missing, unreadable or unusable.
QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue);

// Creates or replaces the value.
void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value);

// A single-precision number as stored text: at most seven significant
// digits, whole numbers without a decimal point (615 -> "615").
QString formatSingle(float value);

// Stored text back to a number; text that is not a number reads as 0.
float parseSingle(const QString& text);

} // namespace settings
