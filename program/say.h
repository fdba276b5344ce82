#pragma once

#include <QString>

// The program's one voice on stderr, for what a person starting it from a
// terminal should know (a service that does not answer, a file it cannot
// save). Each line starts with the command's name. Any thread may speak;
// lines never mix.
namespace say {

// `text` on a line of its own, after "vexlorin: ".
void line(const QString& text);

// As line(), unless the same `cause` was said before in this run; without
// a cause, the text's own words are its cause. For troubles that would
// otherwise repeat at every attempt. True when it was said now.
bool once(const QString& text, const QString& cause = QString());

// Someone else's words (the toolkit's), as they are.
void verbatim(const QString& text);

// The system's words for an errno value, for a line.
QString errorText(int error);

} // namespace say
