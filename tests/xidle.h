#pragma once

// The X server's idle time, as its screensaver and display power saving see
// it: what shows whether a program holds them off.

#include <QProcess>
#include <QTest>

#include <algorithm>

namespace testenv {

// The X server's idle time (ms since the last input or screensaver reset),
// through the XScreenSaver extension (xprintidle); -1 when it cannot be
// read.
inline int xIdleMs()
{
    // xprintidle answers at once; this is for a loaded machine (ms).
    constexpr int kAnswerWait = 10000;
    QProcess probe;
    probe.start(QStringLiteral("xprintidle"), {});
    if (!probe.waitForFinished(kAnswerWait)) {
        probe.kill();
        probe.waitForFinished();
        return -1;
    }
    bool ok = false;
    const int idle = probe.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? idle : -1;
}

// The longest X idle time (ms) of `samples` readings `intervalMs` apart,
// the first after one interval, with the event loop running between them;
// -1 when any reading failed.
inline int longestXIdleMs(int samples, int intervalMs = 500)
{
    int longest = 0;
    for (int i = 0; i < samples; ++i) {
        QTest::qWait(intervalMs);
        const int idle = xIdleMs();
        if (idle < 0)
            return -1;
        longest = std::max(longest, idle);
    }
    return longest;
}

} // namespace testenv
