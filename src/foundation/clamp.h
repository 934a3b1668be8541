#pragma once
// Clamps used wherever a stored or typed value is bounded. When hi < lo the lower bound wins, and a
// NaN float passes through unchanged (v < lo is false and min keeps v).

#include <algorithm>
#include <cmath>
#include <vector>

inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : std::min(v, std::max(hi, lo)); }

inline float ClampFloat(float v, float lo, float hi) {
    return v < lo ? lo : std::min(v, std::max(hi, lo));
}

// v when finite, else 0.
inline float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Sets every sample that is not finite to 0: NaN or infinity would spread through every sum it
// touches, so it counts as silence.
inline void ZeroNonFinite(std::vector<float>& samples) {
    for (float& x : samples) {
        if (!std::isfinite(x)) x = 0.0f;
    }
}

// A time or other real value as a 32-bit integer, truncated toward zero: NaN gives 0 and values
// beyond the int range give its nearest end, where a plain cast would be undefined.
inline int TruncateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0) return -2147483647 - 1;
    if (v >= 2147483647.0) return 2147483647;
    return static_cast<int>(v);
}
