#include "audio/mix/reverb_offline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_pan.h"
#include "audio/mix/voice_block.h"
#include "audio/render/voice.h"
#include "audio/render/voice_gain.h"
#include "audio/source/render_preferences.h"
#include "project/sounding_time.h"

namespace {

constexpr int kChunkFrames = 2048;
// The sends run through the reverb at 1/16 and come back times 16, keeping its loop clamp far
// above any real send.
constexpr float kHeadroom = 16.0f;

// The voice's curves at t seconds into it: the layer curves only, whatever the A/B state.
float CurveAt(const Voice& voice, double t) {
    const double d = voice.duration;
    if (!(d > 0.0)) return 1.0f;
    float value = 1.0f;
    if (voice.hasIntGain) value *= ReadGainCurve(voice.intGain, kLayerCurvePoints, t / d * (kLayerCurvePoints - 1));
    if (voice.hasFillGain) {
        const double span = voice.fillGainSpan > 0.0f ? voice.fillGainSpan : d;
        value *= ReadGainCurve(voice.fillGain, kFillGainPoints, std::min(t / span, 1.0) * (kFillGainPoints - 1));
    }
    if (voice.hasDeconGain) value *= ReadGainCurve(voice.deconGain, kShortCurvePoints, t / d * (kShortCurvePoints - 1));
    return value;
}

void AddVoiceSend(const MixEngine& engine, const ReverbSettings& settings, size_t k, int rate, double startTime,
                  std::vector<float>& sendL, std::vector<float>& sendR) {
    const Voice& voice = engine.voices[k];
    const int64_t frames = std::min(static_cast<int64_t>(std::max(voice.frameCount, 0)),
                                    static_cast<int64_t>(voice.left.size()));
    if (voice.muted || frames <= 0) return;
    const int bus = std::clamp(voice.group, 0, kEngineBusses - 1);
    const float send = 0.5f * (voice.reverbSend >= 0.0f ? voice.reverbSend : settings.groupSends[bus].Load());
    if (!(send >= 1e-6f)) return;
    const float gain = voice.loudnessGain * voice.gain * voice.eventGain * engine.groupGain[bus].load();
    float attack = 0.0f;
    float release = 0.0f;
    ClampLiveFadeTimes(voice, k < engine.attackTimes.size() ? engine.attackTimes[k] : kDefaultAttackSeconds,
                       k < engine.releaseTimes.size() ? engine.releaseTimes[k] : kDefaultReleaseSeconds, attack,
                       release);
    const bool stereo = voice.stereo && voice.right.size() >= static_cast<size_t>(frames);
    const float amount = voice.manualPlacement ? voice.placementAmount : voice.placementAmount * spatialAmount.load();
    float gLL = 0.0f, gLR = 0.0f, gRL = 0.0f, gRR = 0.0f;
    ComputeStereoPan(voice.azimuth, voice.spread, stereo, amount, gLL, gLR, gRL, gRR);

    if (!std::isfinite(voice.start)) return;
    const int64_t total = static_cast<int64_t>(sendL.size());
    const int64_t origin = SecondsToNearestSample(voice.start, rate) - SecondsToNearestSample(startTime, rate);
    const int64_t firstSample = std::max<int64_t>(0, -origin);
    const int64_t lastSample = std::min(frames, total - origin);  // may be below firstSample: nothing
    for (int64_t m = firstSample; m < lastSample; ++m) {
        const double t = static_cast<double>(m) / rate;
        const float fades = FadeInGain(attack, t) * FadeOutGain(release, voice.duration - t);
        const float w = fades * gain * CurveAt(voice, t) * send;
        const float l = voice.left[m];
        const float r = stereo ? voice.right[m] : 0.0f;
        sendL[origin + m] += (gLL * l + gRL * r) * w;
        sendR[origin + m] += (gLR * l + gRR * r) * w;
    }
}

}  // namespace

bool RenderReverbOffline(const MixEngine& engine, const ReverbSettings& settings, int rate, double seconds,
                         double startTime, std::vector<float>& outLeft, std::vector<float>& outRight,
                         std::vector<std::vector<float>>* spatialOutputs) {
    if (rate < 1 || !std::isfinite(seconds) || !std::isfinite(startTime)) return false;
    const double length = static_cast<double>(rate) * seconds;
    if (!(length >= 1.0) || !engine.voicesReady.load()) return false;
    const size_t total = static_cast<size_t>(length);
    outLeft.assign(total, 0.0f);
    outRight.assign(total, 0.0f);

    std::vector<float> sendL(total, 0.0f);
    std::vector<float> sendR(total, 0.0f);
    for (size_t k = 0; k < engine.voices.size(); ++k) AddVoiceSend(engine, settings, k, rate, startTime, sendL, sendR);

    auto reverb = std::make_unique<Reverb>();
    SetReverbSampleRate(*reverb, rate);
    SetReverbParams(*reverb, settings);
    for (size_t i = 0; i < total; ++i) {
        sendL[i] /= kHeadroom;
        sendR[i] /= kHeadroom;
    }

    float* spatial[kReverbLines] = {};
    if (spatialOutputs) {
        spatialOutputs->assign(kReverbLines, std::vector<float>(total, 0.0f));
    }
    for (size_t at = 0; at < total; at += kChunkFrames) {
        const int n = static_cast<int>(std::min<size_t>(kChunkFrames, total - at));
        if (spatialOutputs) {
            for (int j = 0; j < kReverbLines; ++j) spatial[j] = (*spatialOutputs)[j].data() + at;
        }
        ProcessReverbBlock(*reverb, sendL.data() + at, sendR.data() + at, outLeft.data() + at, outRight.data() + at, n,
                           spatialOutputs ? spatial : nullptr, spatialOutputs ? kReverbLines : 0);
    }

    for (size_t i = 0; i < total; ++i) {
        outLeft[i] *= kHeadroom;
        outRight[i] *= kHeadroom;
    }
    if (spatialOutputs) {
        for (std::vector<float>& channel : *spatialOutputs) {
            for (float& sample : channel) sample *= kHeadroom;
        }
    }
    return true;
}
