/*
 * Resamples a whole buffer by a ratio and counts the source frames that a block of cubic
 * interpolation reads. Both turn doubles into integers, so each checks the range before it casts.
 */
#include "audio/dsp/resample_ratio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "audio/dsp/dsp_resample.h"

void ResampleBufferByRatio(std::vector<float>& buffer, double ratio) {
    if (!(ratio > 0.0) || std::fabs(ratio - 1.0) <= 1e-9) return;
    const double length = std::floor(static_cast<double>(buffer.size()) / ratio + 0.5);
    if (!(length > 0.0)) {
        buffer.clear();
        return;
    }
    // Casting a larger double to int would be undefined, so this test has to come before the
    // request is built.
    if (length > static_cast<double>(INT_MAX)) return;
    ResampleSinc(ResampleRequest{static_cast<int>(length), ratio}, buffer);
}

namespace {

// NaN fails both comparisons too, so it also ends as INT_MIN.
std::int64_t FloorToInt(double value) {
    const double f = std::floor(value);
    if (!(f >= static_cast<double>(INT_MIN) && f <= static_cast<double>(INT_MAX))) return INT_MIN;
    return static_cast<std::int64_t>(f);
}

}  // namespace

int ResampledLength(double phase, double step, int frames) {
    if (frames == 0) return 1;
    const std::int64_t whole = FloorToInt(static_cast<double>(frames) * step + phase);
    // The last frame's four taps end 3 past its floor: phase 0, step 1 and 4 frames give max(4, 6)
    // = 6, while step 4 gives max(16, 15) = 16.
    const std::int64_t lastTap = FloorToInt((static_cast<double>(frames) - 1.0) * step + phase) + 3;
    const std::int64_t needed = std::max(whole, lastTap);
    return needed > INT_MAX ? INT_MAX : static_cast<int>(needed);
}
