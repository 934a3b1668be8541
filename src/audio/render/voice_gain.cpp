/*
 * Multiplies a voice's gain at one frame out of two fades, its static level and up to three time
 * curves. VoiceGainAt turns the frame into seconds, and each factor is 1 when its part is absent,
 * so a missing curve changes nothing. The curves share ReadGainCurve and differ in how time
 * becomes a position. Nothing is kept between calls.
 */
#include "audio/render/voice_gain.h"

#include <algorithm>
#include <cmath>

#include "audio/render/voice.h"
#include "foundation/clamp.h"

namespace {

// An event curve of two or more points takes precedence over the layer's own. Outside a Bed event
// it is squeezed into 0.3..1, so 0.5 gives 0.65.
float IntensityFactor(const Voice& voice, const VoiceFadeParams& params, double t) {
    if (params.flat) return 1.0f;
    const int n = voice.eventIntensityCount;
    if (voice.eventIntensity && n >= 2) {
        const double p = t * params.inverseDuration * (n - 1);
        float value = ClampFloat(ReadGainCurve(voice.eventIntensity, n, p) * voice.intensityScale, 0.0f, 1.0f);
        if (!std::isfinite(value)) value = 0.0f;
        return voice.eventIsBed ? value : 0.7f * value + 0.3f;
    }
    if (voice.hasIntGain) {
        return ReadGainCurve(voice.intGain, kLayerCurvePoints, t * params.inverseDuration * (kLayerCurvePoints - 1));
    }
    return 1.0f;
}

float FillFactor(const Voice& voice, const VoiceFadeParams& params, double t) {
    if (!voice.hasFillGain) return 1.0f;
    const double rate = voice.fillGainSpan > 0.0f ? 1.0 / voice.fillGainSpan : params.inverseDuration;
    // The min holds the curve at its last point once its span has passed.
    return ReadGainCurve(voice.fillGain, kFillGainPoints, std::min(t * rate, 1.0) * (kFillGainPoints - 1));
}

float DeconFactor(const Voice& voice, double t, double duration) {
    if (!voice.hasDeconGain) return 1.0f;
    return ReadGainCurve(voice.deconGain, kShortCurvePoints, t / duration * (kShortCurvePoints - 1));
}

}  // namespace

float VoiceLevel(const Voice& voice, float busGain) {
    return voice.loudnessGain * voice.gain * voice.eventGain * busGain;
}

// The last segment starts at points - 2 because curve[i + 1] is read too: with 5 points, position
// 4 uses segment 3 at fraction 1 and returns curve[4]. Needs at least two points.
float ReadGainCurve(const float* curve, int points, double pos) {
    const int last = std::max(points - 2, 0);
    const double base = std::floor(pos);
    const int i = base < 0.0 ? 0 : (base > last ? last : static_cast<int>(base));
    return static_cast<float>(curve[i] + (curve[i + 1] - curve[i]) * (pos - i));
}

// Halfway through, x = 0.5 gives m = 0.25 and c about 0.839, a gain of about 0.703.
float FadeInGain(float attack, double t) {
    if (!(attack > 0.0f) || !(attack > t)) return 1.0f;
    const double x = t / attack;
    const double m = x * (1.0 - x);
    const double c = (1.4196 * m + 1.0) * m + x;
    return static_cast<float>(c * c);
}

float FadeOutGain(float release, double remaining) {
    if (!(release > 0.0f) || !(release > remaining)) return 1.0f;
    const double r = remaining / release;
    return static_cast<float>(r * r * r * r);
}

float VoiceGainAt(const Voice& voice, const VoiceFadeParams& params, int64_t frame) {
    const double t = static_cast<double>(frame) * params.secondsPerFrame;
    const double duration = voice.duration;
    float gain = FadeInGain(params.attack, t) * FadeOutGain(params.release, duration - t) * params.gain;
    // DeconFactor divides by the duration, so a zero-length voice skips the curves.
    if (duration > 0.0) {
        gain *= IntensityFactor(voice, params, t) * FillFactor(voice, params, t) * DeconFactor(voice, t, duration);
    }
    return std::isfinite(gain) ? gain : 0.0f;
}
