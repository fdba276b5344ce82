#pragma once

#include <QString>

// The per-user store of text settings, addressed by application, section and
// key. One INI file per application: $XDG_CONFIG_HOME/<app>/<app>.conf, values
// under [<section>]. Values are read from the file at each call; nothing is
// cached between a read and a write.
namespace settings {

// The stored text, or `defaultValue` when the key is absent or the file is
// missing, unreadable or corrupt.
QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue);

// Creates or replaces the value. A write that fails (read-only folder, full
// disk) is reported on stderr; the other stored values are kept.
void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value);

// A single-precision number as stored text: at most seven significant
// digits, whole numbers without a decimal point (615 -> "615").
QString formatSingle(float value);

// Stored text back to a number; text that is not a number reads as 0.
float parseSingle(const QString& text);

} // namespace settings
