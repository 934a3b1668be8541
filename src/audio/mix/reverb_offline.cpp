/*
 * Renders the reverb return of a timeline stretch without the live stream. For each block, the
 * voices that overlap it are gained, faded and panned into a stereo send, which is scaled down,
 * run through the run's own reverb and scaled back up. The reverb state and the count of finished
 * frames live in the run, so blocks must follow one another in order. The one-call form drives the
 * same block function over whole output vectors.
 */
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

// The reverb is fed at most this many frames per call, whatever size of block was asked for.
constexpr int kChunkFrames = 2048;
// The sends run through the reverb at 1/16 and come back times 16, keeping its loop clamp far
// above any real send.
constexpr float kHeadroom = 16.0f;

// The voice's curves at t seconds into it: the layer curves only, whatever the A/B state.
float CurveAt(const Voice& voice, double t) {
    // A zero, negative or NaN duration has no curve position, so the gain stays neutral instead of
    // dividing by it.
    const double d = voice.duration;
    if (!(d > 0.0)) return 1.0f;
    float value = 1.0f;
    // Time is mapped to a fractional point index: 1 s into a 4 s voice reads a quarter of the way
    // from the first point to the last.
    if (voice.hasIntGain) value *= ReadGainCurve(voice.intGain, kLayerCurvePoints, t / d * (kLayerCurvePoints - 1));
    if (voice.hasFillGain) {
        // This curve can cover a span of its own. With a 2 s span on an 8 s voice, t = 1 reads its
        // middle and everything from 2 s on holds its last point.
        const double span = voice.fillGainSpan > 0.0f ? voice.fillGainSpan : d;
        value *= ReadGainCurve(voice.fillGain, kFillGainPoints, std::min(t / span, 1.0) * (kFillGainPoints - 1));
    }
    if (voice.hasDeconGain) value *= ReadGainCurve(voice.deconGain, kShortCurvePoints, t / d * (kShortCurvePoints - 1));
    return value;
}

// Adds voice k's send to frames [first, first + count) of the render into sendL and sendR (count
// samples each).
void AddVoiceSend(const MixEngine& engine, const ReverbSettings& settings, size_t k, int rate, double startTime,
                  int64_t total, int64_t first, int64_t count, float* sendL, float* sendR) {
    const Voice& voice = engine.voices[k];
    // The declared count is capped by the samples present, which keeps the reads of the left
    // channel below in range.
    const int64_t frames = std::min(static_cast<int64_t>(std::max(voice.frameCount, 0)),
                                    static_cast<int64_t>(voice.left.size()));
    if (voice.muted || frames <= 0) return;
    const int bus = std::clamp(voice.group, 0, kEngineBusses - 1);
    // A negative send on the voice means it has none of its own and takes that of its bus.
    const float send = 0.5f * (voice.reverbSend >= 0.0f ? voice.reverbSend : settings.groupSends[bus].Load());
    // Written as a negated test so that a NaN send is skipped along with the inaudible ones.
    if (!(send >= 1e-6f)) return;
    const float gain = VoiceLevel(voice, engine.groupGain[bus].load());
    float attack = 0.0f;
    float release = 0.0f;
    // The time vectors may be shorter than the voice list; voices past their end get the defaults.
    ClampLiveFadeTimes(voice, k < engine.attackTimes.size() ? engine.attackTimes[k] : kDefaultAttackSeconds,
                       k < engine.releaseTimes.size() ? engine.releaseTimes[k] : kDefaultReleaseSeconds, attack,
                       release);
    // A right channel shorter than the frames to read makes the voice mono, so it is never indexed
    // out of range.
    const bool stereo = voice.stereo && voice.right.size() >= static_cast<size_t>(frames);
    // Manually placed voices keep their own amount; the others follow the global spatial amount.
    const float amount = voice.manualPlacement ? voice.placementAmount : voice.placementAmount * spatialAmount.load();
    float gLL = 0.0f, gLR = 0.0f, gRL = 0.0f, gRR = 0.0f;
    ComputeStereoPan(voice.azimuth, voice.spread, stereo, amount, gLL, gLR, gRL, gRR);

    if (!std::isfinite(voice.start)) return;
    // Voice sample 0 relative to the render's first frame. At 48000 Hz, a voice at 1.5 s in a
    // render from 2 s has origin -24000, so its sample 24000 falls on render frame 0.
    const int64_t origin = SecondsToNearestSample(voice.start, rate) - SecondsToNearestSample(startTime, rate);
    // The loop range is where the voice, the render and this block overlap. Both bounds are in
    // voice samples, which is why the block's frames are shifted by the origin.
    const int64_t firstSample = std::max<int64_t>({0, -origin, first - origin});
    // May be below firstSample: nothing.
    const int64_t lastSample = std::min({frames, total - origin, first + count - origin});
    for (int64_t m = firstSample; m < lastSample; ++m) {
        // Time counts from the voice's start, not the block's, so fades and curves run on unbroken
        // across block borders.
        const double t = static_cast<double>(m) / rate;
        const float fades = FadeInGain(attack, t) * FadeOutGain(release, voice.duration - t);
        const float w = fades * gain * CurveAt(voice, t) * send;
        const float l = voice.left[m];
        const float r = stereo ? voice.right[m] : 0.0f;
        sendL[origin + m - first] += (gLL * l + gRL * r) * w;
        sendR[origin + m - first] += (gLR * l + gRR * r) * w;
    }
}

}  // namespace

bool StartOfflineReverb(OfflineReverb& run, const MixEngine& engine, const ReverbSettings& settings, int rate,
                        double seconds, double startTime, bool spatial) {
    run = OfflineReverb{};
    if (rate < 1 || !std::isfinite(seconds) || !std::isfinite(startTime)) return false;
    const double length = static_cast<double>(rate) * seconds;
    // The negated comparison also refuses a NaN length.
    if (!(length >= 1.0) || !engine.voicesReady.load()) return false;
    // Engine and settings are borrowed, not copied: both must outlive the run, and each block
    // reads their current values.
    run.engine = &engine;
    run.settings = &settings;
    run.rate = rate;
    run.startTime = startTime;
    // A fractional last frame is dropped: 48000.6 becomes 48000.
    run.frames = static_cast<int64_t>(static_cast<size_t>(length));
    run.spatial = spatial;
    run.reverb = std::make_unique<Reverb>();
    SetReverbSampleRate(*run.reverb, rate);
    SetReverbParams(*run.reverb, settings);
    return true;
}

void RenderOfflineReverbBlock(OfflineReverb& run, int count, float* outLeft, float* outRight,
                              float* const* spatialOutputs) {
    // A refused call leaves the outputs and the position untouched, so a smaller final block can
    // still be asked for.
    if (!run.reverb || count <= 0 || run.done + count > run.frames) return;
    const int64_t first = run.done;
    run.sendLeft.assign(static_cast<size_t>(count), 0.0f);
    run.sendRight.assign(static_cast<size_t>(count), 0.0f);
    float* sendL = run.sendLeft.data();
    float* sendR = run.sendRight.data();
    const MixEngine& engine = *run.engine;
    for (size_t k = 0; k < engine.voices.size(); ++k) {
        AddVoiceSend(engine, *run.settings, k, run.rate, run.startTime, run.frames, first, count, sendL, sendR);
    }
    for (int i = 0; i < count; ++i) {
        sendL[i] /= kHeadroom;
        sendR[i] /= kHeadroom;
    }
    float* spatial[kReverbLines] = {};
    for (int at = 0; at < count; at += kChunkFrames) {
        const int n = std::min(kChunkFrames, count - at);
        if (run.spatial) {
            // A run started as spatial needs a valid pointer for each reverb line in every block.
            for (int j = 0; j < kReverbLines; ++j) spatial[j] = spatialOutputs[j] + at;
        }
        // Successive chunks continue the same reverb state, so its tail carries over. A send of
        // 0.8 goes in here as 0.05.
        ProcessReverbBlock(*run.reverb, sendL + at, sendR + at, outLeft + at, outRight + at, n,
                           run.spatial ? spatial : nullptr, run.spatial ? kReverbLines : 0);
    }
    for (int i = 0; i < count; ++i) {
        outLeft[i] *= kHeadroom;
        outRight[i] *= kHeadroom;
    }
    if (run.spatial) {
        for (int j = 0; j < kReverbLines; ++j) {
            for (int i = 0; i < count; ++i) spatialOutputs[j][i] *= kHeadroom;
        }
    }
    // Advanced last, because the sends above were placed relative to the old position.
    run.done += count;
}

bool RenderReverbOffline(const MixEngine& engine, const ReverbSettings& settings, int rate, double seconds,
                         double startTime, std::vector<float>& outLeft, std::vector<float>& outRight,
                         std::vector<std::vector<float>>* spatialOutputs) {
    OfflineReverb run;
    // The outputs are resized only after this succeeds, so a failed start leaves the caller's
    // vectors as they were.
    if (!StartOfflineReverb(run, engine, settings, rate, seconds, startTime, spatialOutputs != nullptr)) return false;
    const size_t total = static_cast<size_t>(run.frames);
    outLeft.assign(total, 0.0f);
    outRight.assign(total, 0.0f);
    if (spatialOutputs) spatialOutputs->assign(kReverbLines, std::vector<float>(total, 0.0f));
    float* spatial[kReverbLines] = {};
    for (size_t at = 0; at < total; at += kOfflineReverbBlockFrames) {
        // The last block takes the remainder: 150000 frames run as 65536, 65536 and 18928.
        const int n = static_cast<int>(std::min<size_t>(kOfflineReverbBlockFrames, total - at));
        if (spatialOutputs) {
            for (int j = 0; j < kReverbLines; ++j) spatial[j] = (*spatialOutputs)[j].data() + at;
        }
        RenderOfflineReverbBlock(run, n, outLeft.data() + at, outRight.data() + at, spatialOutputs ? spatial : nullptr);
    }
    return true;
}
