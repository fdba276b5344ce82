#pragma once

#include <QString>

// How the settings store says a trouble: on stderr, after the program's
// name, and once per run, so that a store that cannot save does not repeat
// itself at every setting. Calls from several threads at once are not
// guarded against.
namespace settings {

// Says `message` unless the very same words were said before in this run.
void warnOnce(const QString& message);

// The system's words for an errno value, for a message.
QString errorText(int error);

} // namespace settings
