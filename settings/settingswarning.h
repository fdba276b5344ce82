#pragma once

#include <QString>

// How the settings store says a trouble: on stderr, after the program's
// name, and once per run, so that a store that cannot save does not repeat
// itself at every setting. Calls from several threads at once are not
// guarded against.
namespace settings {

// Says `message` unless its cause was said before in this run. `cause`
// names it: the file, the step that failed and the error, say, without
// what changes from one attempt to the next (a new file's random name).
// Without one, the message's own words are its cause.
void warnOnce(const QString& message, const QString& cause = QString());

// The system's words for an errno value, for a message.
QString errorText(int error);

} // namespace settings
