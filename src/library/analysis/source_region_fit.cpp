/*
 * Turns a target length and a shape into the region of a sound file that a layer plays.
 * FitSourceRegion wraps the file in hooks that share one SharedSourceFile and hands them to
 * FitSourceRegionWithProbes, which cleans the two lengths, takes the whole file when it is too
 * short, and otherwise goes to FitFill, FitContour or FitSegment by shape. Those settle offset and
 * length first, then the sync point, and last the fades, because each step measures the result of
 * the one before. The caller's seed is the only state that is changed, and results repeat only
 * while the number of random steps on each path stays the same.
 */
#include "library/analysis/source_region_fit.h"
#include "library/analysis/source_region_probes.h"

#include <algorithm>
#include <cmath>

#include "library/analysis/generation_curves.h"
#include "library/analysis/sound_features.h"
#include "library/records/generation_math.h"
#include "library/records/generation_random.h"
#include "project/event.h"

namespace {

// FitContour reads this many floats from a caller's profile, so the profile's size and this number
// must change together.
constexpr int kContourBins = 16;
// One envelope point covers 50 ms, so below a region length of 0.8 s neighbouring contour bins
// begin to share points.
constexpr float kEnvelopeBinsPerSecond = 20.0f;
constexpr float kMinSegmentLength = 0.05f;
constexpr float kUsedOverlap = 0.03f;       // seconds of overlap that make a segment "used"
constexpr float kUsedSegmentFactor = 0.02f;
constexpr float kMinSegmentRegion = 0.04f;

// The isfinite test matters for infinity, which would pass v > 0 and later count as a target
// longer than the file.
float NonNegativeFinite(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

// The answers of the probes, or those of a file that cannot be read when a hook is empty.
struct ProbeCalls {
    // Both members are references, so a ProbeCalls must not outlive the call that was given the
    // probes and the file.
    const SourceProbes& probes;
    const LibraryFile& file;

    std::vector<SourceSegment> Segments(float fileDuration) const {
        if (!probes.detectSegments) return {};
        return probes.detectSegments(file, fileDuration, kMinSegmentLength);
    }
    std::vector<float> Envelope() const {
        if (!probes.envelope) return {};
        return probes.envelope(file, kEnvelopeBinsPerSecond);
    }
    float Peak(float start, float length) const {
        return probes.peakOffset ? probes.peakOffset(file, start, length) : 0.0f;
    }
    float Onset(float start, float length) const {
        return probes.onsetOffset ? probes.onsetOffset(file, start, length) : 0.0f;
    }
    float FadeIn(float start, float length) const {
        return probes.fadeIn ? probes.fadeIn(file, start, length) : 0.02f;
    }
    float FadeOut(float start, float length, float syncOffset) const {
        return probes.fadeOut ? probes.fadeOut(file, start, length, syncOffset) : 0.05f;
    }
    // A Spot is synced on its onset, every other shape on its peak.
    float SyncTime(int shape, float start, float length) const {
        return shape == kShapeSpot ? Onset(start, length) : Peak(start, length);
    }
};

// The fade-in rises over the stretch before the sync point, or over the whole region when the
// sync point sits at its very start.
float FadeInWindow(float syncOffset, float length) {
    // The 0.01 limit matches ChooseFadeIn, which answers a flat 0.005 for a length of 0.01 or less
    // without measuring the audio.
    return syncOffset > 0.01f ? syncOffset : length;
}

// The sync point must be final before this call: the fade-in is measured up to it and the fade-out
// on the tail behind it.
SourceRegionFit MakeFit(const ProbeCalls& calls, float offset, float length, float syncOffset) {
    SourceRegionFit fit;
    fit.offset = offset;
    fit.length = length;
    fit.syncOffset = syncOffset;
    fit.fadeIn = calls.FadeIn(offset, FadeInWindow(syncOffset, length));
    fit.fadeOut = calls.FadeOut(offset, length, syncOffset);
    return fit;
}

// The max comes last, so the result is not negative even when hi is.
float KeepWithin(float v, float hi) { return std::max(0.0f, std::min(FiniteOrZero(v), hi)); }

// Values whose largest is 1e-8 or less stay as they are, which avoids dividing by zero for
// silence. For example, 0.2 and 0.5 become 0.4 and 1.
void DivideByLargest(float* values, int count) {
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) largest = std::max(largest, values[i]);
    if (largest <= 1e-8f) return;
    for (int i = 0; i < count; ++i) values[i] /= largest;
}

// Truncates a bin position toward zero, limited to lo..hi before the conversion; NaN gives lo.
int TruncateWithin(float v, int lo, int hi) {
    // The comparison is negated so that NaN, which fails every ordering test, returns here. Both
    // limits stand before the cast because converting a float outside the range of int is
    // undefined.
    if (!(v >= float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return static_cast<int>(v);
}

SourceRegionFit FitFill(const ProbeCalls& calls, float d, float x, uint32_t& seed) {
    const float r = NextGenerationFraction(seed);
    // The caller has already dealt with x >= d, so d - x is positive. With d = 10, x = 4 and a
    // fraction of 0.5 the region starts at 3 and ends at 7.
    const float offset = r * (d - x);
    SourceRegionFit fit;
    fit.offset = offset;
    fit.length = x;
    fit.syncOffset = 0.0f;
    fit.fadeIn = calls.FadeIn(offset, x);
    // The middle of a fill's region stands in for its peak.
    fit.fadeOut = calls.FadeOut(offset, x, 0.5f * x);
    return fit;
}

// Scans evenly spaced offsets for the best match with the target contour. Without a target,
// without room to move or without an envelope it falls through to a random offset, and only that
// path advances the seed.
SourceRegionFit FitContour(const ProbeCalls& calls, float d, float x, uint32_t& seed,
                           const float* curve, float curveGain, float peakPosition,
                           const float* profile) {
    // The region may run past the target length by 12 percent, capped at 0.3 s: x = 1 allows 0.12
    // more, and from x = 2.5 on the cap holds.
    const float margin = std::min(0.3f, 0.12f * x);
    const float slack = d - x;
    if ((curve || profile) && slack > 0.01f) {
        float target[kContourBins];
        if (profile) {
            // The profile wins over the curve and needs no scaling, since cosine similarity does
            // not depend on the size of its inputs.
            for (int i = 0; i < kContourBins; ++i) target[i] = FiniteOrZero(profile[i]);
        } else {
            // Reached only with a non-null curve, because the outer test demands a curve or a
            // profile.
            ResampleCurve(curve, curveGain, target, kContourBins);
        }
        const std::vector<float> envelope = calls.Envelope();
        if (!envelope.empty()) {
            const float placementWeight = profile ? 0.25f : 0.4f;
            const float wanted = std::isfinite(peakPosition)
                                     ? std::clamp(peakPosition, 0.0f, 1.0f) : 0.5f;
            // At least 10 steps come back, so steps - 1 below is not zero. A slack of 2 gives 20
            // offsets about 0.105 s apart, the last one at the slack itself.
            const int steps = RegionScanOffsetCount(slack);
            float bestValue = -1.0f;
            float bestOffset = 0.0f;
            for (int i = 0; i < steps; ++i) {
                const float o = float(i) * slack / float(steps - 1);
                float bins[kContourBins];
                // Candidates are compared over the bare target length x; the margin is added only
                // to the winner.
                BinFeatureRange(envelope, d, o, x, bins, kContourBins);
                const float similarity = CosineSimilarity(bins, target, kContourBins);
                int p = 0;
                for (int k = 1; k < kContourBins; ++k) {
                    if (bins[k] > bins[p]) p = k;
                }
                // Compares the centre of the loudest bin with the wanted place. For p = 4 the
                // centre is 4.5 / 16 = 0.28125, so a wanted 0.5 gives 1 - 0.21875 = 0.78125.
                const float placement =
                    1.0f - std::fabs((float(p) + 0.5f) / float(kContourBins) - wanted);
                // With a similarity of 0.9 and that placement, a curve scores 0.6 x 0.9 + 0.4 x
                // 0.78125 = 0.8525, while a profile leans more on similarity.
                const float value =
                    (1.0f - placementWeight) * similarity + placementWeight * placement;
                // The strict comparison keeps the earliest offset among equal scores.
                if (value > bestValue) {
                    bestValue = value;
                    bestOffset = o;
                }
            }
            // The offset is at most d - x, so cutting at the file's end takes away only margin.
            // The peak is then probed in the audio itself, which is finer than the 16 bins.
            const float length = std::min(x + margin, d - bestOffset);
            const float s = KeepWithin(calls.Peak(bestOffset, length), length);
            return MakeFit(calls, bestOffset, length, s);
        }
    }
    const float r = NextGenerationFraction(seed);
    const float offset = r * std::max(0.0f, slack);
    const float length = std::min(x + margin, d - offset);
    const float s = KeepWithin(calls.Peak(offset, length), length);
    return MakeFit(calls, offset, length, s);
}

// The segment to play: weighted by loudness, with segments that other layers of the event already
// play made fifty times less likely.
size_t ChooseSegment(const std::vector<SourceSegment>& segments, const std::string& path,
                     const std::vector<UsedSource>* usedRegions, uint32_t& seed) {
    std::vector<float> weights(segments.size());
    float total = 0.0f;
    for (size_t i = 0; i < segments.size(); ++i) {
        float w = FiniteOrZero(segments[i].peak);
        if (usedRegions) {
            for (const UsedSource& used : *usedRegions) {
                // Regions of other files do not count; the path must match exactly.
                if (used.path != path) continue;
                const float overlap =
                    std::min(used.sourceOffset + used.sourceDuration, segments[i].end) -
                    std::max(used.sourceOffset, segments[i].start);
                // Stretches that do not meet give a negative overlap. The break applies the factor
                // once, however many used regions cover the segment.
                if (overlap > kUsedOverlap) {
                    w *= kUsedSegmentFactor;
                    break;
                }
            }
        }
        weights[i] = w;
        total += w;
    }
    // Returns before the random step, so a forced choice leaves the seed alone. An empty list
    // would also give 0, so the caller must rule it out first.
    if (segments.size() == 1 || !(total > 0.0f)) return 0;
    // Peaks of 1.0 (used) and 0.5 (unused) weigh 0.02 and 0.5, total 0.52. A fraction of 0.5 sets
    // the goal at 0.26, which the running sum first meets at index 1.
    const float goal = NextGenerationFraction(seed) * total;
    float running = 0.0f;
    for (size_t i = 0; i < weights.size(); ++i) {
        running += weights[i];
        if (running >= goal) return i;
    }
    // Only reachable through negative weights: the running sum never met the goal.
    return weights.size() - 1;
}

SourceRegionFit FitSegment(const ProbeCalls& calls, float d, float x, int shape, uint32_t& seed,
                           const std::vector<UsedSource>* usedRegions) {
    // Asks for 15 percent more than the target, capped at 0.4 s: x = 2 wants 2.3.
    const float want = x + std::min(0.4f, 0.15f * x);
    const std::vector<SourceSegment> segments = calls.Segments(d);
    if (segments.empty()) {
        const float length = std::min(want, d);
        return MakeFit(calls, 0.0f, length, calls.Peak(0.0f, length));
    }
    const SourceSegment& chosen = segments[ChooseSegment(segments, calls.file.path, usedRegions,
                                                         seed)];
    const float a = chosen.start;
    const float b = chosen.end;
    float start = a;
    float length = 0.0f;
    // A segment at most 10 percent longer than wanted is not searched for its peak; it plays from
    // its own start.
    if (b - a > 1.1f * want) {
        // A long segment is cut so that its peak sits 0.4 of the target length after the start.
        const float p = calls.Peak(a, b - a);
        // For a segment from 1 to 6 with x = 2 and want = 2.3, a peak 3 s in gives 1 + 3 - 0.8 =
        // 3.2 as the start. A peak 4.5 s in gives 4.7, held to 6 - 2.3 = 3.7 so the full length
        // still fits, and one 0.5 s in gives 0.7, raised to 1.
        const float peakLead = a + p - 0.4f * x;
        start = peakLead < a ? a : std::min(std::max(a, b - want), peakLead);
        length = std::min(b - start, want);
    } else {
        // A short segment is not stretched into the silence around it, so the fit can be shorter
        // than the target.
        length = std::min(want, b - a);
    }
    start = std::max(FiniteOrZero(start), 0.0f);
    const float regionLength = std::max(kMinSegmentRegion, std::min(d - start, length));
    // Probed afresh because the peak found above was relative to the segment's start, not to the
    // region's, and a Spot needs the onset instead.
    const float s = KeepWithin(calls.SyncTime(shape, start, regionLength), regionLength);
    return MakeFit(calls, start, regionLength, s);
}

}  // namespace

int RegionScanOffsetCount(float slack) {
    const float tries = 10.0f * slack;
    // Also catches NaN. A slack of 0.3 gives 10, 2.5 gives 25 and 8 gives 50.
    if (!(tries > 10.0f)) return 10;
    if (tries >= 50.0f) return 50;
    return static_cast<int>(tries);
}

void BinFeatureRange(const std::vector<float>& envelope, float fileDuration, float start,
                     float length, float* out, int count) {
    if (count <= 0) return;
    const int n = static_cast<int>(envelope.size());
    if (n == 0 || !(fileDuration > 0.0f)) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Time becomes a position in the envelope. For 8 s held in 160 points, a start of 2 and a
        // length of 4 in 16 bins, bin 0 runs from 40 to 45 and averages points 40 to 44.
        const float from = (float(i) * length / float(count) + start) / fileDuration * float(n);
        const float to = (float(i + 1) * length / float(count) + start) / fileDuration * float(n);
        const int lo = TruncateWithin(from, 0, n - 1);
        int hi = TruncateWithin(to, 0, n);
        // A bin narrower than a point still reads one: 40.2 to 40.9 truncates to 40 and 40, so hi
        // becomes 41. As lo is at most n - 1, hi stays within n and the divisor is at least 1.
        if (hi <= lo) hi = lo + 1;
        float sum = 0.0f;
        for (int k = lo; k < hi; ++k) sum += FiniteOrZero(envelope[k]);
        out[i] = sum / float(hi - lo);
    }
    DivideByLargest(out, count);
}

void ResampleCurve(const float* curve, float gain, float* out, int count) {
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) {
        const float position = (float(i) + 0.5f) / float(count);
        out[i] = FiniteOrZero(ReadGenerationCurve(curve, position) * gain);
    }
    DivideByLargest(out, count);
}

SourceRegionFit FitSourceRegionWithProbes(const SourceProbes& probes, const LibraryFile& file,
                                          float targetLength, int shape, uint32_t& seed,
                                          const float* curve, float curveGain, float peakPosition,
                                          const std::vector<UsedSource>* usedRegions,
                                          const float* profile) {
    const ProbeCalls calls{probes, file};
    const float d = NonNegativeFinite(file.duration);
    const float x = NonNegativeFinite(targetLength);
    // Tested before the shape, so every shape takes the whole file here without a random step. It
    // also catches a duration of 0 and guarantees the searches below that d - x is positive.
    if (x >= d) {
        const float s = calls.SyncTime(shape, 0.0f, d);
        return MakeFit(calls, 0.0f, d, s);
    }
    if (shape == kShapeFill) return FitFill(calls, d, x, seed);
    if (shape == kShapeBloom || shape == kShapeContour) {
        return FitContour(calls, d, x, seed, curve, curveGain, peakPosition, profile);
    }
    return FitSegment(calls, d, x, shape, seed, usedRegions);
}

SourceProbes SharedFileSourceProbes(SharedSourceFile& source) {
    SourceProbes probes;
    probes.detectSegments = [&source](const LibraryFile& file, float fileDuration, float minLength) {
        return DetectSourceSegments(file, fileDuration, minLength, source);
    };
    probes.envelope = [&source](const LibraryFile& file, float binsPerSecond) {
        return ComputeSourceEnvelope(file, binsPerSecond, source);
    };
    // This hook and the three after it ignore the file they are handed and read `source`, while
    // the two above also use the file's path for their caches.
    probes.peakOffset = [&source](const LibraryFile&, float start, float length) {
        return FindPeakOffset(source, start, length);
    };
    probes.onsetOffset = [&source](const LibraryFile&, float start, float length) {
        return FindOnsetOffset(source, start, length);
    };
    probes.fadeIn = [&source](const LibraryFile&, float start, float length) {
        return ChooseFadeIn(source, start, length);
    };
    probes.fadeOut = [&source](const LibraryFile&, float start, float length, float syncOffset) {
        return ChooseFadeOut(source, start, length, syncOffset);
    };
    return probes;
}

SourceRegionFit FitSourceRegion(const LibraryFile& file, float targetLength, int shape,
                                uint32_t& seed, const float* curve, float curveGain,
                                float peakPosition,
                                const std::vector<UsedSource>* usedRegions,
                                const float* profile, RegionFades fades) {
    // Declared before the probes, whose hooks hold a reference to it, so it is destroyed after
    // them.
    SharedSourceFile source{file.path};
    SourceProbes probes = SharedFileSourceProbes(source);
    // Emptying the hooks makes ProbeCalls answer with its fixed fades. No search looks at a fade,
    // so the region, the sync point and the seed come out the same.
    if (fades == RegionFades::kSkip) {
        probes.fadeIn = nullptr;
        probes.fadeOut = nullptr;
    }
    return FitSourceRegionWithProbes(probes, file, targetLength, shape, seed, curve, curveGain, peakPosition,
                                     usedRegions, profile);
}
