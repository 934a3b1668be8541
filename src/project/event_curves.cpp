/*
 * Builds, smooths, samples and loads the 256-point curves of events. A new event gets both curves
 * from InitEventCurves, which picks a flat, peaked or spiky builder by shape. Later changes of the
 * sync point pass through ResetIntensityCurve, which redraws only curves still in peak mode.
 */
#include "project/event_curves.h"

#include <cmath>

#include "foundation/clamp.h"
#include "foundation/json_lookup.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kLastPoint = kCurvePoints - 1;

}  // namespace

float SampleCurve256(const float* curve, float x) {
    const float s = x * 255.0f;
    // Limited before the conversion: a far-off x must not reach an out-of-range int conversion.
    int k = 0;
    // The index stops at 254 so that curve[k + 1] exists: x = 1 gives s = 255, k = 254 and a
    // fraction of 1, which lands on the last point.
    if (s >= float(kLastPoint - 1)) {
        k = kLastPoint - 1;
    } else if (s > 0.0f) {
        k = static_cast<int>(s);
    }
    return curve[k] + (s - float(k)) * (curve[k + 1] - curve[k]);
}

void FillCurve(float* curve, float value) {
    for (int i = 0; i < kCurvePoints; ++i) curve[i] = value;
}

void BuildPeakShapeCurve(float* curve, float p, float lo, float hi) {
    const float d = ClampFloat(p, 0.0f, 1.0f);
    for (int i = 0; i < kCurvePoints; ++i) {
        const float t = float(i) / 255.0f;
        float u = 0.0f;
        // Both ends have their own formula; with d = 0 the general one would compute 0 / 0 at the
        // first point.
        if (d < 0.001f) {
            u = std::cos(t * kPi) + 1.0f;
        } else if (d > 0.999f) {
            u = 1.0f - std::cos(t * kPi);
        } else if (t <= d) {
            // Half a cosine wave up to the peak: with d = 0.25 and t = 0.125, u is 1, halfway
            // between lo and hi.
            u = std::cos((1.0f - t / d) * kPi) + 1.0f;
        } else {
            u = std::cos((t - d) / (1.0f - d) * kPi) + 1.0f;
        }
        curve[i] = u * 0.5f * (hi - lo) + lo;
    }
}

void RandomSpikeCurve(float* curve, float lo, float hi, std::int32_t seed) {
    std::uint32_t x = static_cast<std::uint32_t>(seed);
    for (int i = 0; i < kCurvePoints; ++i) {
        // Unsigned, because the product overflows and only unsigned overflow wraps in a defined
        // way.
        x = x * 1103515245u + 12345u;
        const float c = float((x >> 16) & 0x7FFFu) / 32767.0f;
        // The part above 0.7 is stretched to the full height: c = 0.85 lands halfway between lo
        // and hi.
        curve[i] = c > 0.7f ? lo + (c - 0.7f) / 0.3f * (hi - lo) : lo;
    }
}

void SmoothCurveRange(float* curve, int first, int last) {
    const int lo = first > 0 ? first : 0;
    const int hi = last < kLastPoint ? last : kLastPoint;
    if (lo > hi) return;
    float weights[7];
    float weightSum = 0.0f;
    for (int j = -3; j <= 3; ++j) {
        const float r = float(j < 0 ? -j : j) / 3.0f;
        weights[j + 3] = std::exp(-2.0f * r * r);
        weightSum += weights[j + 3];
    }
    // Each pass reads from a copy, or a point would mix in neighbours already smoothed in the same
    // pass.
    float copy[kCurvePoints];
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kCurvePoints; ++i) copy[i] = curve[i];
        for (int i = lo; i <= hi; ++i) {
            float sum = 0.0f;
            // Beyond either end the end point is repeated, so the weights still add up to
            // weightSum.
            for (int j = -3; j <= 3; ++j) sum += weights[j + 3] * copy[ClampInt(i + j, 0, kLastPoint)];
            curve[i] = sum / weightSum;
        }
    }
}

void InitEventCurves(int shape, float weightCenter, float spread, float* weightCurve,
                     float* intensityCurve, float syncRatio) {
    switch (shape) {
    case kShapeSpot:
        FillCurve(weightCurve, weightCenter);
        FillCurve(intensityCurve, 0.65f);
        break;
    case kShapeBloom:
        FillCurve(weightCurve, 0.5f);
        BuildPeakShapeCurve(intensityCurve, syncRatio, 0.0f, 1.0f);
        break;
    case kShapeContour:
    case kShapeFill:
        FillCurve(weightCurve, 0.5f);
        FillCurve(intensityCurve, 0.5f);
        break;
    case kShapeScatter:
        // With center 0.5 and spread 0.5 the spikes run from 0.4 to 0.65. The fixed seeds give
        // each new Scatter the same pattern.
        RandomSpikeCurve(weightCurve, ClampFloat(weightCenter - 0.2f * spread, 0.0f, 1.0f),
                         ClampFloat(weightCenter + 0.3f * spread, 0.0f, 1.0f), 42);
        RandomSpikeCurve(intensityCurve, 0.15f, 0.8f, 137);
        break;
    case kShapeClip:
    case kShapeBed:
        FillCurve(weightCurve, 0.5f);
        FillCurve(intensityCurve, 1.0f);
        break;
    default:
        FillCurve(weightCurve, weightCenter);
        FillCurve(intensityCurve, 0.5f);
        break;
    }
}

void ResetIntensityCurve(Event& event) {
    if (event.userShapeIdx >= 0 || event.intensityMode != kIntensityPeak) return;
    // A sync point 1 s into a 4 s event puts the peak at 0.25; without a length it sits in the
    // middle.
    const float r = event.duration > 0.0f ? event.syncOffset / event.duration : 0.5f;
    BuildPeakShapeCurve(event.intensity, r, 0.0f, 1.0f);
}

void ReadCurve256(const JsonValue& value, float* curve) {
    if (!IsJsonOfType(value, JsonType::Array)) {
        FillCurve(curve, 0.5f);
        return;
    }
    const auto elements = value.elements();
    const int n = elements.size() < std::size_t(kCurvePoints) ? int(elements.size()) : kCurvePoints;
    JsonNumbersToFloats(elements.first(std::size_t(n)), curve, 0.5f);
    // Three elements make points 3..255 repeat point 2; an empty array gives 0.5 throughout.
    const float last = n > 0 ? curve[n - 1] : 0.5f;
    for (int i = n; i < kCurvePoints; ++i) curve[i] = last;
}
