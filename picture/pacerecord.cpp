/*
 * Sorts each frame's lateness into a histogram of atomic counters, from which the median and 99th
 * percentile are later estimated; relaxed order is enough, as no counter guards other data.
 */
#include "picture/pacerecord.h"

#include <algorithm>
#include <cmath>

void PaceRecord::shown(std::int64_t lateUs)
{
    // The clamp keeps the index inside the array: -300 falls in step 0, 250 in step 2, 200000 or
    // more in step 2000, the last.
    const std::int64_t step = std::clamp<std::int64_t>(lateUs, 0, kMostUs) / kStepUs;
    m_steps[static_cast<std::size_t>(step)].fetch_add(1, std::memory_order_relaxed);
    m_shown.fetch_add(1, std::memory_order_relaxed);
}

void PaceRecord::skipped()
{
    m_skipped.fetch_add(1, std::memory_order_relaxed);
}

PaceRecord::Summary PaceRecord::summary() const
{
    Summary summary;
    summary.shown = m_shown.load(std::memory_order_relaxed);
    summary.skipped = m_skipped.load(std::memory_order_relaxed);
    std::int64_t total = 0;
    // Summed from the steps, not taken from m_shown, which may differ while shown() runs on
    // another thread.
    for (const auto& step : m_steps)
        total += step.load(std::memory_order_relaxed);
    summary.medianMs = quantileMs(0.5, total);
    summary.p99Ms = quantileMs(0.99, total);
    return summary;
}

double PaceRecord::quantileMs(double part, std::int64_t total) const
{
    if (total == 0)
        return 0;
    // The step holding the frame of rank ceil(part * total), read at its
    // middle.
    const auto rank = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::ceil(part * static_cast<double>(total))));
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        seen += m_steps[i].load(std::memory_order_relaxed);
        // With 10 frames, the median has rank 5; found in step 2, it reads 0.25 ms.
        if (seen >= rank)
            return (static_cast<double>(i) + 0.5) * kStepUs / 1000.0;
    }
    return kMostUs / 1000.0;
}
