/*
 * Derives fades, gain curves, contours and coverage for a layer from its event's curves. The curve
 * readers sit at the bottom: they turn a position in the event into a value by interpolation, and
 * most other functions sample through them at evenly spaced positions. Times in seconds are first
 * divided by the event's length to get such positions, and results in positions are scaled back by
 * the layer's length. No state is kept between calls; results go to the caller's arrays,
 * references or layer.
 */
#include "library/analysis/generation_curves.h"

#include <algorithm>
#include <cmath>

#include "library/records/generation_math.h"

namespace {

constexpr int kWeightMatchSteps = 48;
constexpr int kProfileBins = 16;
constexpr float kCurveStep = 1.0f / 256.0f;

// An event length used as a divisor: at least 1 ms.
float DivisorDuration(float duration) { return duration > 0.001f ? duration : 0.001f; }

// How well a weight w suits a layer of the given level, 0..1.
float LevelMatch(float level, float w) {
    // A bell curve around the level: an exact match gives 1, a distance of 0.5 about 0.29 and a
    // distance of 1 about 0.007.
    const float d = level - w;
    return std::exp(-5.0f * d * d);
}

float EventIntensityAt(const Event& event, float p) {
    return ReadGenerationCurve(event.intensity, p) * event.intensityScale;
}

}  // namespace

float ReadGenerationCurve(const float* curve, float p) {
    const float q = ClampUnit(p) * 255.0f;
    // The cap at 254 keeps k + 1 inside the 256 points. At p = 1, q is 255 and the fraction 1, so
    // the last point is read exactly; p = 0.5 gives the mean of points 127 and 128.
    const int k = std::min(static_cast<int>(q), 254);
    const float a = FiniteOrZero(curve[k]);
    const float b = FiniteOrZero(curve[k + 1]);
    return a + (b - a) * (q - float(k));
}

float SampleWeightCurve(const Event& event, float x) {
    return ClampUnit(ReadGenerationCurve(event.weight, x) + event.weightOffset);
}

WeightRange WeightCurveRange(const Event& event, int samples) {
    WeightRange range;
    for (int i = 0; i < samples; ++i) {
        // Dividing by samples - 1 puts the last sample exactly on 1, which is why at least 2
        // samples are needed.
        const float w = SampleWeightCurve(event, float(i) / float(samples - 1));
        range.lo = std::min(range.lo, w);
        range.hi = std::max(range.hi, w);
    }
    return range;
}

float SourceSoftness(const LibraryFile& file) {
    // Flatness weighs most. With flatness 0.5, flux 0.2 and zero-crossing rate 0.4 the sum is 0.35
    // + 0.12 + 0.045 = 0.515.
    const float s = 0.7f * file.flatness + 0.15f * (1.0f - file.spectralFlux) +
                    0.15f * (1.0f - file.zeroCrossRate) * (1.0f - file.flatness);
    return ClampUnit(s);
}

void FadesFromWeightMatch(const Event& event, float eventStart, const LibraryFile& file,
                          float level, float layerStart, float layerLength, float& fadeIn,
                          float& fadeOut) {
    const float d = DivisorDuration(event.duration);
    // The layer's start and end become positions in the event, cut to the part inside it. The
    // minimum span keeps the samples moving forward when the layer lies outside.
    const float from = ClampUnit((layerStart - eventStart) / d);
    const float span =
        std::max(0.001f, ClampUnit((layerStart + layerLength - eventStart) / d) - from);
    float match[kWeightMatchSteps];
    float best = 0.0f;
    for (int i = 0; i < kWeightMatchSteps; ++i) {
        // Samples the middle of each of the 48 steps, so the first and last stand for the layer's
        // ends without touching its borders.
        const float p = (float(i) + 0.5f) / float(kWeightMatchSteps) * span + from;
        match[i] = LevelMatch(level, SampleWeightCurve(event, p));
        best = std::max(best, match[i]);
    }
    // The negated test guards the divisions by best below. A NaN match never replaces best, so a
    // NaN level ends here as well.
    if (!(best >= 0.01f)) {
        fadeIn = 0.4f * layerLength;
        fadeOut = 0.4f * layerLength;
        return;
    }
    const float s = SourceSoftness(file);
    // The fade grows with how far the match at that end falls below the best. For softness 0.5, k
    // is 0.325; an end with half the best match in a 2 s layer fades over 0.5 * 2 * 0.325 = 0.325
    // s.
    const float k = 0.35f * s + 0.15f;
    fadeIn = std::max(0.2f * s + 0.04f, (1.0f - match[0] / best) * layerLength * k);
    fadeOut = std::max(0.2f * s + 0.06f,
                       (1.0f - match[kWeightMatchSteps - 1] / best) * layerLength * k);
    const float budget = (0.12f * s + 0.8f) * layerLength;
    const float sum = fadeIn + fadeOut;
    // Both fades shrink by the same factor, which keeps their ratio. This comes last, so it can
    // push a fade below its minimum in a very short layer.
    if (sum > budget) {
        fadeIn *= budget / sum;
        fadeOut *= budget / sum;
    }
}

void FadesFromIntensityCurve(const Event& event, float from, float to, float threshold,
                             float layerLength, float& fadeIn, float& fadeOut) {
    // Positions outside 0..1 are taken as the nearest end, which also bounds both walks.
    from = ClampUnit(from);
    to = ClampUnit(to);
    // A threshold of 0.5 becomes 0.7.
    const float t = threshold + (1.0f - threshold) * 0.4f;
    float quietHead = 0.0f;
    float quietTail = 0.0f;
    if (from < to) {
        // Each walk stops at the first point that is loud enough, so quiet stretches in the middle
        // do not count. The recorded length reaches to the last quiet step.
        for (float g = from; g < to && EventIntensityAt(event, g) < t; g += kCurveStep) {
            quietHead = g - from;
        }
        for (float h = to; h > from && EventIntensityAt(event, h) < t; h -= kCurveStep) {
            quietTail = to - h;
        }
    }
    // The quiet share of the span is applied to the layer: 0.125 quiet of a span of 0.5 in a 2 s
    // layer gives 0.5 s, below the cap of 0.8 s. The inner max keeps the cap from falling under
    // the minimum fade.
    const float span = std::max(0.01f, to - from);
    const float in = quietHead / span * layerLength;
    fadeIn = in < 0.01f ? 0.01f : std::min(in, std::max(0.4f * layerLength, 0.01f));
    const float out = quietTail / span * layerLength;
    fadeOut = out < 0.02f ? 0.02f : std::min(out, std::max(0.4f * layerLength, 0.02f));
}

void BuildLayerIntensityGain(const Event& event, Layer& layer) {
    const float origin = EventBlockStart(event);
    const float d = DivisorDuration(event.duration);
    float* gain = layer.intGain.Edit();
    for (int i = 0; i < kLayerCurvePoints; ++i) {
        // Maps a curve point to a time in the layer, then to a position in the event. A layer
        // starting 1 s after the origin and lasting 2 s in a 4 s event runs from 0.25 to 0.75.
        const float p = (float(i) / 255.0f * layer.duration + layer.startTime - origin) / d;
        float g = EventIntensityAt(event, p);
        if (event.hasTraceGain) g *= ReadGenerationCurve(event.traceGain, p);
        gain[i] = ClampUnit(g);
    }
    layer.hasIntGain = true;
    // Smoothing comes after the clamp and only averages values, so the gain stays within 0..1.
    SmoothEnvelope(gain, kLayerCurvePoints, layer.duration);
}

void EventWindowProfile(const Event& event, float level, float from, float to, float out[16]) {
    float largest = 0.0f;
    for (int i = 0; i < kProfileBins; ++i) {
        const float p = (float(i) + 0.5f) / float(kProfileBins) * (to - from) + from;
        // The floor of 0.05 keeps some of the intensity contour where the weight is far from the
        // level.
        const float nearness = std::max(0.05f, LevelMatch(level, SampleWeightCurve(event, p)));
        out[i] = FiniteOrZero(EventIntensityAt(event, p) * nearness);
        largest = std::max(largest, out[i]);
    }
    // A practically silent window is left unscaled, which avoids dividing by zero.
    if (largest <= 1e-8f) return;
    for (int i = 0; i < kProfileBins; ++i) out[i] /= largest;
}

void MarkCoveredBins(int* bins, int n, float from, float to) {
    if (n <= 0) return;
    const int last = n - 1;
    // Limited in float before the conversion, so no position can overflow an int.
    const float loPos = float(n) * from;
    const int lo = !(loPos > 0.0f) ? 0 : loPos >= float(last) ? last : static_cast<int>(loPos);
    // The small offset keeps a span ending on a bin border out of the next bin: with 16 bins, 0.25
    // to 0.5 marks bins 4 to 7. A reversed or NaN end falls back to lo, so one bin is still
    // marked.
    const float hiPos = float(n) * to - 0.001f;
    const int top = std::max(lo, last);
    const int hi =
        !(hiPos > float(lo)) ? lo : hiPos >= float(top) ? top : static_cast<int>(hiPos);
    for (int i = lo; i <= hi; ++i) ++bins[i];
}

void SmoothEnvelope(float* values, int count, float seconds) {
    if (count < 3 || !(seconds > 0.0f)) return;
    // The step between points is seconds / (count - 1). For 256 points over 2.55 s it is 0.01 s
    // and the coefficient about 0.039; the lower limit of 0.01 keeps very short curves from being
    // flattened entirely.
    SmoothZeroPhase(values, count,
                    std::clamp(1.0f - std::exp(-4.0f * seconds / float(count - 1)), 0.01f, 1.0f));
}

void SmoothZeroPhase(float* values, int count, float a) {
    if (count < 3) return;
    // Starting from the first value instead of 0 avoids a false ramp at the start.
    float y = FiniteOrZero(values[0]);
    for (int i = 0; i < count; ++i) {
        y += (FiniteOrZero(values[i]) - y) * a;
        values[i] = y;
    }
    // The backward pass reads each forward value before it overwrites it, so needs no copy.
    float z = values[count - 1];
    for (int i = count - 1; i >= 0; --i) {
        const float forward = values[i];
        z += (forward - z) * a;
        values[i] = (forward + z) * 0.5f;
    }
}

void CurveExtents(const Event& event, float from, float to, float level, float spanLength,
                  float& attack, float& release) {
    attack = 0.0f;
    release = 0.0f;
    const float length = FiniteOrZero(spanLength);
    if (!(to > from) || !(length > 0.0f)) return;
    constexpr int kPoints = 64;
    int first = -1;
    int last = -1;
    for (int i = 0; i < kPoints; ++i) {
        const float p = from + (to - from) * float(i) / float(kPoints - 1);
        if (EventIntensityAt(event, p) >= level) {
            if (first < 0) first = i;
            last = i;
        }
    }
    // Neither end can be measured, so the span is split evenly between attack and release.
    if (first < 0) {
        attack = release = 0.5f * length;
        return;
    }
    // Reaching the level first at point 16 of a 2 s span gives 16 / 63 * 2, about 0.51 s.
    attack = float(first) / float(kPoints - 1) * length;
    release = float(kPoints - 1 - last) / float(kPoints - 1) * length;
}

bool IntensitySpanAtLevel(const Event& event, float level, float& from, float& to) {
    int first = -1;
    int last = -1;
    for (int i = 0; i < kCurvePoints; ++i) {
        if (FiniteOrZero(event.intensity[i]) * event.intensityScale >= level) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0) return false;
    // Points 64 to 127 give 0.25 to 0.5; the extra step counts the last point's own width, so a
    // single point still has a length.
    from = float(first) * kCurveStep;
    to = float(last + 1) * kCurveStep;
    return true;
}

int IntensityLevelFromWeight(float value) {
    // Tested from the top down, so the first bound met decides; NaN fails each comparison and
    // reaches the final return.
    if (value >= 1.0f) return 5;
    if (value >= 0.75f) return 4;
    if (value >= 0.5f) return 3;
    if (value >= 0.25f) return 2;
    return 1;
}
