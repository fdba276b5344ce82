#pragma once

#include <cfenv>
#include <climits>
#include <cmath>

// Floating values become whole numbers by rounding to the nearest, halves
// to the even neighbour (12.5 -> 12, 13.5 -> 14). Out-of-range values
// saturate; NaN gives 0.
inline int roundHalfEven(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    const int savedMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(savedMode);
    return static_cast<int>(rounded);
}
