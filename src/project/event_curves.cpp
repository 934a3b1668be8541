#include "project/event_curves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/clamp.h"
#include "project/event.h"

namespace {

constexpr float kPi = 3.1415927f;

}  // namespace

float SampleCurve256(const float* curve, float x) {
    const float s = x * 255.0f;
    const int k = std::clamp(static_cast<int>(s), 0, 254);
    return curve[k] + (s - static_cast<float>(k)) * (curve[k + 1] - curve[k]);
}

void FillCurve(float* curve, float value) {
    std::fill(curve, curve + kCurvePoints, value);
}

void BuildPeakShapeCurve(float* curve, float p, float lo, float hi) {
    const float d = ClampFloat(p, 0.0f, 1.0f);
    for (int i = 0; i < kCurvePoints; ++i) {
        const float t = static_cast<float>(i) / 255.0f;
        float u;
        if (d < 0.001f) {
            u = std::cos(t * kPi) + 1.0f;
        } else if (d > 0.999f) {
            u = 1.0f - std::cos(t * kPi);
        } else if (t <= d) {
            u = std::cos((1.0f - t / d) * kPi) + 1.0f;
        } else {
            u = std::cos((t - d) / (1.0f - d) * kPi) + 1.0f;
        }
        curve[i] = u * 0.5f * (hi - lo) + lo;
    }
}

void RandomSpikeCurve(float* curve, float lo, float hi, int seed) {
    uint32_t x = static_cast<uint32_t>(seed);
    for (int i = 0; i < kCurvePoints; ++i) {
        x = x * 1103515245u + 12345u;
        const float c = static_cast<float>((x >> 16) & 0x7FFF) / 32767.0f;
        curve[i] = c > 0.7f ? lo + (c - 0.7f) / 0.3f * (hi - lo) : lo;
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
