#pragma once

#include <algorithm>
#include <cmath>

// The program's volume: hundredths of a decibel of gain, from kSilent
// (taken as silence) to kFull (the sound as recorded). Volume Up and Down
// step it by kStep; the desktop's media controls see it as a linear gain.
namespace volumescale {

constexpr int kSilent = -10000;
constexpr int kFull = 0;
constexpr int kStep = 250; // 2.5 dB

// The linear amplitude gain of a level: kFull is 1.0, kSilent 0.0, and
// 20 dB down a tenth (gain = 10^(dB / 20), dB = level / 100).
inline double gainOf(int level)
{
    return level <= kSilent ? 0.0 : std::pow(10.0, std::min(level, kFull) / 2000.0);
}

// The level nearest to a linear gain: gainOf's inverse, clamped to the
// scale (a gain below 0.0001 is silence, one above 1.0 full). Not for NaN.
inline int levelOf(double gain)
{
    if (!(gain > 0.0))
        return kSilent;
    if (gain >= 1.0)
        return kFull;
    return int(std::clamp(std::lround(2000.0 * std::log10(gain)), long(kSilent), long(kFull)));
}

// The engine's volume (percent) for a level. The engine's scale is cubic
// (gain = (percent / 100)^3), so a gain of 10^(dB / 20) is
// percent = 100 * 10^(dB / 60).
inline double enginePercentOf(int level)
{
    return level <= kSilent ? 0.0 : 100.0 * std::pow(10.0, std::min(level, kFull) / 6000.0);
}

} // namespace volumescale
