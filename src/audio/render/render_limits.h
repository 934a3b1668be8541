#pragma once
// Bounds that layer rendering holds every length to before it allocates: a stored or computed time
// that is not finite, negative or beyond the project limit never becomes a huge buffer.

#include <algorithm>
#include <climits>
#include <cmath>

#include "project/project_limits.h"

// Seconds kept within 0..kMaxProjectSeconds; NaN reads as 0.
inline float ClampRenderSeconds(float seconds) {
    if (!(seconds > 0.0f)) return 0.0f;
    return std::min(seconds, kMaxProjectSeconds);
}

// int(rate x seconds) in single precision, with the seconds clamped as above; 0 for a rate below 1,
// at most INT_MAX.
inline int RenderFrames(int rate, float seconds) {
    if (rate < 1) return 0;
    const float frames = static_cast<float>(rate) * ClampRenderSeconds(seconds);
    return static_cast<double>(frames) >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(frames);
}

// Playback ratio of a pitch shift in semitones: 1 within 0.01 of no shift or for a value that is not
// finite. Shifts beyond four octaves are held there so no ratio comes near 0.
inline double PitchShiftRatio(float semitones) {
    if (!std::isfinite(semitones) || std::fabs(semitones) <= 0.01f) return 1.0;
    return std::exp2(static_cast<double>(std::clamp(semitones, -48.0f, 48.0f)) / 12.0);
}

// True when the pitch shift changes the audio (the test PitchShiftRatio uses).
inline bool HasPitchShift(float semitones) { return std::isfinite(semitones) && std::fabs(semitones) > 0.01f; }
