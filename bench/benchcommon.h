#pragma once

// Small helpers shared by the benchmark executables.

#include "tests/sandbox.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Resident memory of this process (kB), from /proc; -1 when unknown.
inline long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Points HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at folders of the run's
// own, as the tests do (tests/sandbox.h), unless the caller has set them up
// already (BENCH_SANDBOXED=1), so that the window's settings never touch the
// user's. Call before the application object.
class Sandbox {
public:
    Sandbox()
    {
        if (!m_byCaller && m_own.isValid())
            m_own.enter();
    }

    // False when no private folder could be made: HOME is still the user's.
    bool isValid() const { return m_byCaller || m_own.isValid(); }

private:
    const bool m_byCaller = qEnvironmentVariable("BENCH_SANDBOXED") == QLatin1String("1");
    const testenv::Sandbox m_own;
};

} // namespace bench
