#pragma once
// Small guards of the generation arithmetic: curves and probe answers may hold NaN or infinity
// (a damaged project or library file), which must not spread into layers.

#include <cmath>

#include "foundation/clamp.h"

// A length for regions and spans: a damaged negative or non-finite one counts as 0.
inline float NonNegativeLength(float v) { return v > 0.0f && std::isfinite(v) ? v : 0.0f; }

// v limited to 0..1; NaN gives 0.
inline float ClampUnit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}
