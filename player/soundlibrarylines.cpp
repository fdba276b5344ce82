#include "player/soundlibrarylines.h"

#include "posix/fdio.h"
#include "program/identity.h"

#include <QByteArray>
#include <QSet>

#include <cstdio>
#include <unistd.h>

namespace soundlibrary {

namespace {

// Whether a line on stderr is the client library's about its cookie
// ("Failed to load cookie file from cookie: ...", "Failed to load
// authentication key '...': ..."), not one of the program's own.
bool aboutTheCookie(const QByteArray& line)
{
    return !line.startsWith(QByteArray(identity::kCommand) + ": ") &&
           (line.contains("cookie") || line.contains("authentication key"));
}

// The write function of the stream that stands for stderr: whole lines go
// to the process's standard error, a cookie line only the first time;
// anything not ending a line goes on at once. Called under the stream's
// lock (stdio locks a stream for each call), which guards the set.
ssize_t writeToStandardError(void*, const char* buffer, size_t size)
{
    // Never destroyed: stderr may be written to until the process ends.
    static auto* const cookieLinesSaid = new QSet<QByteArray>;
    QByteArray text(buffer, qsizetype(size));
    QByteArray passed;
    qsizetype from = 0;
    for (qsizetype end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', from)) {
        const QByteArray line = text.mid(from, end + 1 - from);
        from = end + 1;
        if (aboutTheCookie(line)) {
            if (cookieLinesSaid->contains(line))
                continue;
            cookieLinesSaid->insert(line);
        }
        passed += line;
    }
    passed += text.mid(from);
    fdio::writeAll(STDERR_FILENO, passed);
    return ssize_t(size);
}

} // namespace

void sayCookieTroubleOnce()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // stderr is a variable the C library lets a program set; the client
    // library and the toolkit print through it. Unbuffered, as stderr is.
    FILE* stream = fopencookie(nullptr, "w", {nullptr, &writeToStandardError, nullptr, nullptr});
    if (!stream)
        return;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = stream;
}

} // namespace soundlibrary
