/*
 * Messages go to stderr, and a function-level set of the texts already printed keeps each one from
 * appearing twice in a run.
 */
#include "desktop/settingswarning.h"

#include <QSet>

#include <cstdio>
#include <cstring>

namespace settings {

void warnOnce(const QString& message)
{
    static QSet<QString> said;
    if (said.contains(message))
        return;
    said.insert(message);
    std::fprintf(stderr, "vexlorin: %s\n", qUtf8Printable(message));
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace settings
