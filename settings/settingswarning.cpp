/*
 * Prints a message to stderr unless its key is already in a set kept until exit.
 */
#include "settings/settingswarning.h"

#include <QSet>

#include <cstdio>
#include <cstring>

namespace settings {

void warnOnce(const QString& message, const QString& cause)
{
    static QSet<QString> said; // causes
    const QString key = cause.isNull() ? message : cause;
    if (said.contains(key))
        return;
    said.insert(key);
    std::fprintf(stderr, "vexlorin: %s\n", qUtf8Printable(message));
}

QString errorText(int error)
{
    // Copied into a QString at once, since a later strerror call may overwrite its buffer.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace settings
