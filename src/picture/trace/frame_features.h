#pragma once
// The light and motion measurements of the picture read: each sampled frame, a small RGBA image,
// is measured on its own (brightness, saturation, colour temperature, colour histogram) and against
// the previous sampled frame (histogram change, camera shift from luma profiles, the change left
// after compensating that shift, and where in a 4x4 grid that change lies).
//
// Design note (units): the differences of two pixels add a log-luma step and the chroma change,
// D(a, b) = |ln(Ya + 0.01) - ln(Yb + 0.01)| + 0.3 (|(Ra - Rb) - (Ga - Gb)| + |(Ba - Bb) - (Ga - Gb)|)
// with channels in 0..1, measured on every second pixel in both directions; motion features are
// mean differences / 3. The grid means are not divided by 3: only their largest, localMotionPeak.

#include <cstdint>
#include <vector>

#include "picture/trace/trace_analysis.h"

// The longest read and the most rows a read may ask for (24 hours at 25 rows a second): beyond
// them a duration is damage, not a picture.
constexpr double kMaxTraceRows = 24.0 * 3600.0 * 25.0;

// Prepares the analysis for a read of durationSec seconds at analysisFps rows a second: nothing
// valid, no frames or events, view scales 1, the frame table int(durationSec x analysisFps) + 2
// zero rows, no previous frame. False, with an empty frame table, when the duration is beyond
// 24 hours or the table beyond kMaxTraceRows (nothing can then be analysed into it).
bool ResetTraceReader(TraceAnalysis& analysis, float durationSec, float analysisFps);

// Measures one w x h RGBA image into row `index` of the frame table (nothing when the index is
// outside it) and keeps it as the previous frame; framesRead becomes index + 1. The first frame and
// a frame whose size differs from the previous one have no motion features.
void AnalyseVideoFrame(TraceAnalysis& analysis, int index, float time, const uint8_t* rgba, int width, int height);

// The shift s in -radius..radius at which current[i] best matches previous[i + s] (Pearson
// correlation over the overlap, which must cover half the profile); a picture whose content moved
// right by p positions gives -p. 0 when the profiles are empty, of different sizes, flat, or no
// shift qualifies; ties go to the smallest shift.
int EstimateProfileShift(const std::vector<float>& current, const std::vector<float>& previous, int radius);
