#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// How the pictures of one picture kept their times: how late each new frame
// went to the screen against the time the engine gave it, and how many
// frames were converted but never shown. Written by the thread that puts
// pictures, read by any other (a benchmark at the end of a run); lock-free,
// each count exact, the lateness kept as a histogram of kStepUs steps, so
// that a run of hours holds as much as one of seconds.
class PaceRecord {
public:
    struct Summary {
        std::int64_t shown = 0;   // new frames put with a time to keep
        std::int64_t skipped = 0; // new frames converted, then never put
        double medianMs = 0;      // lateness of the frames shown (0 when none)
        double p99Ms = 0;
    };

    // A new frame went to the screen `lateUs` after its time (negative:
    // early, counted as on time).
    void shown(std::int64_t lateUs);
    // A new frame was converted but not put: the window changed meanwhile.
    void skipped();
    Summary summary() const;

    static constexpr std::int64_t kStepUs = 100;
    // Lateness from this on is counted in the last step.
    static constexpr std::int64_t kMostUs = 200000;

private:
    // The lateness below which a share `part` of the frames shown came (ms).
    double quantileMs(double part, std::int64_t total) const;

    std::array<std::atomic<std::uint32_t>, kMostUs / kStepUs + 1> m_steps{};
    std::atomic<std::int64_t> m_shown{0};
    std::atomic<std::int64_t> m_skipped{0};
};
