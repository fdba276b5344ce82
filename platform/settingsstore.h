#pragma once

#include <QString>

// The per-user store of text settings, addressed by application, section and
// key: one INI file per application, $XDG_CONFIG_HOME/<app>/<app>.conf
// (~/.config by default), values under [<section>]. The file is read at each
// call; nothing is cached between a read and a write. It is the only file
// read: no system-wide or organisation-wide file supplies values.
//
// Every value is text, whatever it looks like: "@Variant(...)" and the like
// are read as the characters they are. The file stays readable by QSettings
// (the same escapes), and a write changes the one line of its key, leaving
// every other line of the file as it was, lines the store cannot make sense
// of included.
//
// The store never waits long and never fails loudly: a file that is not a
// regular file (a FIFO, a device, a folder) or is larger than kMaxFileBytes
// counts as no settings and is never written through; a write waits at
// most kLockWaitMs for another writer's lock and then gives up. Each kind of
// trouble is said once per run on stderr; the old file is then untouched.
namespace settings {

// Where the program keeps its own settings: application and section.
inline const QString kApplication = QStringLiteral("Vexlorin");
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
