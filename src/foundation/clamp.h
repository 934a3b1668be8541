#pragma once
// Clamps used wherever a stored or typed value is bounded. When hi < lo the lower bound wins, and a
// NaN float passes through unchanged (v < lo is false and min keeps v).

#include <algorithm>

inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : std::min(v, std::max(hi, lo)); }

inline float ClampFloat(float v, float lo, float hi) {
    return v < lo ? lo : std::min(v, std::max(hi, lo));
}
