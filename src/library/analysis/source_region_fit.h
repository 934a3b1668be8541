#pragma once
// Choosing the part of a library sound that a new layer plays: its offset and length in the file,
// the sync point inside it and its fade lengths.
//
// How the region is searched depends on the event's shape: a Fill takes a random stretch, a Bloom
// or Contour the stretch whose loudness contour best follows the event's intensity, every other
// shape a sounding stretch, preferring loud ones and avoiding stretches that other layers of the
// event already play. The fitting looks at the audio only through the source probes (sounding
// segments, loudness envelope, peak and onset times, fade lengths), taken as a record of hooks so
// that the search can be checked against probe answers chosen by hand; an empty hook answers as
// for a file that cannot be read. The caller's random state is advanced by exactly one step for a
// Fill, for a random Bloom or Contour stretch and for a choice among two or more segments whose
// weights sum above 0, and by none otherwise.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/analysis/source_probes.h"
#include "library/records/library_records.h"
#include "library/records/used_source.h"

// The source probes the fitting calls. Times are seconds from the start of the file.
struct SourceProbes {
    // The sounding stretches of a file of the given duration, none shorter than minLength.
    std::function<std::vector<SourceSegment>(const LibraryFile& file, float fileDuration,
                                             float minLength)> detectSegments;
    // The loudness envelope, binsPerSecond points per second of the file.
    std::function<std::vector<float>(const LibraryFile& file, float binsPerSecond)> envelope;
    // Time of the loudest frame of [start, start + length), relative to start.
    std::function<float(const LibraryFile& file, float start, float length)> peakOffset;
    // Time at which [start, start + length) first reaches a fifth of its loudest 2 ms, from start.
    std::function<float(const LibraryFile& file, float start, float length)> onsetOffset;
    // Fade-in length for a layer that begins at start and rises over length.
    std::function<float(const LibraryFile& file, float start, float length)> fadeIn;
    // Fade-out length for a layer playing length seconds from start with its peak at syncOffset.
    std::function<float(const LibraryFile& file, float start, float length, float syncOffset)>
        fadeOut;
};

// The library's own probes (source_probes.h and source_region_probes.h) reading through `source`, which must name the path of every file they
// are asked about and outlive them. FitSourceRegion uses these, so a fit opens its file once.
SourceProbes SharedFileSourceProbes(SharedSourceFile& source);

// The region a layer plays, in seconds.
struct SourceRegionFit {
    float offset = 0.0f;      // start of the region in the file
    float length = 0.0f;      // length of the region
    float syncOffset = 0.0f;  // the region's sync point (its peak or onset), from offset
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
};

// Whether a fit measures the region's fades. A caller that sets its layer's fades by its own rules
// skips the two probes, the dearest part of a fit; its fit then holds the fades of a file that
// cannot be read (0.02 and 0.05), and everything else as measured.
enum class RegionFades { kMeasure, kSkip };

// The region of `file` (its path and duration) that a layer of `shape` sounding targetLength
// seconds plays. `seed` is the generator's random state, advanced in place. `curve` is the event's
// 256-point intensity curve or null, `curveGain` its intensityScale; `peakPosition` (0..1) is
// where inside the region the envelope peak is wanted; `usedRegions` (or null) are regions other
// layers of the event play; `profile` (16 points, or null) is a ready target contour used instead
// of the curve. A non-finite or negative length or duration counts as 0.
SourceRegionFit FitSourceRegion(const LibraryFile& file, float targetLength, int shape,
                                uint32_t& seed, const float* curve, float curveGain,
                                float peakPosition,
                                const std::vector<UsedSource>* usedRegions,
                                const float* profile, RegionFades fades = RegionFades::kMeasure);

// FitSourceRegion reading the audio through the given probes.
SourceRegionFit FitSourceRegionWithProbes(const SourceProbes& probes, const LibraryFile& file,
                                          float targetLength, int shape, uint32_t& seed,
                                          const float* curve, float curveGain, float peakPosition,
                                          const std::vector<UsedSource>* usedRegions,
                                          const float* profile);

// How many evenly spaced offsets from 0 to the slack a contour scan tries: truncate(10 x slack)
// limited to 10..50.
int RegionScanOffsetCount(float slack);

// Writes `count` bins of the envelope (points spread evenly over fileDuration) over
// [start, start + length) into out, scaled so that the largest is 1 when it exceeds 1e-8. Bins
// beyond the envelope's end repeat its last point; an empty envelope or a fileDuration <= 0 gives
// zeros.
void BinFeatureRange(const std::vector<float>& envelope, float fileDuration, float start,
                     float length, float* out, int count);

// Writes `count` samples of the 256-point curve, taken at the bin centres and multiplied by gain,
// into out, scaled so that the largest is 1 when it exceeds 1e-8. Non-finite values read as 0.
void ResampleCurve(const float* curve, float gain, float* out, int count);
