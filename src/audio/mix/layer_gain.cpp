#include "audio/mix/layer_gain.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/loudness.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "foundation/clamp.h"

namespace {

constexpr float kCeilingPeak = 0.891f;

float LargestMagnitude(const std::vector<float>& samples, int frames) {
    float peak = 0.0f;
    const int count = std::min(frames, static_cast<int>(samples.size()));
    for (int i = 0; i < count; ++i) {
        if (std::isfinite(samples[i])) peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

float FadeTime(const std::vector<float>& times, int index, float fallback) {
    return index >= 0 && index < static_cast<int>(times.size()) ? times[static_cast<std::size_t>(index)] : fallback;
}

}  // namespace

void ComputeLayerGain(const MixEngine& engine, Voice& voice, int rate, float* outGain) {
    float gain = 1.0f;
    const int frames = std::min(voice.frameCount, static_cast<int>(voice.left.size()));
    if (engine.normalizeLUFS && frames > 0) {
        const bool stereo = voice.stereo && static_cast<int>(voice.right.size()) >= frames;
        if (voice.loudness < -900.0f) {
            voice.loudness =
                MeasureIntegratedLoudness(voice.left.data(), stereo ? voice.right.data() : nullptr, frames, rate);
            voice.samplePeak = LargestMagnitude(voice.left, frames);
            if (stereo) voice.samplePeak = std::max(voice.samplePeak, LargestMagnitude(voice.right, frames));
        }
        if (voice.loudness > -90.0f) {
            const float target = engine.busTargetLUFS[ClampInt(voice.group, 0, kEngineBusses - 1)];
            const float difference = ClampFloat(target - voice.loudness, -30.0f, 18.0f);
            gain = std::pow(10.0f, difference / 20.0f);
            if (voice.samplePeak > 0.0f) gain = std::min(gain, kCeilingPeak / voice.samplePeak);
        }
    }
    voice.loudnessGain = gain;
    if (outGain != nullptr) *outGain = gain;
}

VoiceFadeParams ComputeVoiceFadeTimes(const Voice& voice, int voiceIndex, const MixEngine& engine, float gainScale,
                                      int rate, float startTime) {
    VoiceFadeParams params;
    if (voice.muted || voice.frameCount <= 0 || rate < 1) return params;
    params.startFrame = static_cast<int64_t>((static_cast<double>(voice.start) - startTime) * rate);
    params.gain = voice.loudnessGain * voice.gain * voice.eventGain * gainScale;
    if (!(params.gain >= 1e-6f)) return params;

    const float requestedAttack = FadeTime(engine.attackTimes, voiceIndex, kDefaultAttackSeconds);
    const float requestedRelease = FadeTime(engine.releaseTimes, voiceIndex, kDefaultReleaseSeconds);
    const float length = voice.duration;
    const float most = 0.45f * length;
    const float attackFloor = voice.transient ? 0.0015f : 0.015f;
    const float attackCeiling = voice.transient ? std::min(std::max(voice.syncOffset, 0.0015f), most) : most;
    float attack = requestedAttack < attackFloor ? attackFloor
                                                 : std::min(std::max(attackFloor, attackCeiling), requestedAttack);
    float release = requestedRelease < 0.015f ? 0.015f : std::min(std::max(0.015f, most), requestedRelease);
    const float budget = 0.9f * length;
    if (attack + release > budget) {
        const float scale = budget / (attack + release);
        attack *= scale;
        release *= scale;
    }
    params.attack = attack;
    params.release = release;
    params.secondsPerFrame = 1.0f / static_cast<float>(rate);
    params.inverseDuration = length > 0.0f ? 1.0f / length : 0.0f;
    params.valid = true;
    return params;
}
