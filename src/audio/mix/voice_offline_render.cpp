/*
 * Adds single voices into the caller's planar buffers. An entry point first asks
 * ComputeVoiceFadeTimes for the voice's start frame, fades and gain, and stops if the result is
 * not valid. It then hands these parameters to one of three loops: mono, panned stereo pair or
 * speaker layout. The loops share RenderedRange, which cuts the voice to the requested window, and
 * take a sample's gain from VoiceGainAt by its position in the voice, so splitting a render into
 * windows does not shift a fade. A whole render is a window that begins at frame 0.
 */
#include "audio/mix/voice_offline_render.h"

#include <algorithm>
#include <cmath>

#include "audio/mix/layer_gain.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_pan.h"
#include "audio/render/spatial_placement.h"
#include "audio/source/render_preferences.h"

namespace {

int FadeFrames(float seconds, int rate) { return static_cast<int>(std::lround(static_cast<double>(seconds) * rate)); }

// The voice's samples j that land inside the render window [windowFirst, windowFirst + length): [first, end).
void RenderedRange(const VoiceFadeParams& params, int64_t sourceFrames, int64_t windowFirst, int64_t length,
                   int64_t& first, int64_t& end) {
    // Converts the window from render frames to voice samples. A voice starting at frame 1000 with
    // 500 samples, seen through window [1200, 1300), yields samples [200, 300). If the two do not
    // overlap, end comes out at or below first and the callers' loops do nothing. A negative
    // startFrame makes the voice enter part way in.
    first = std::max<int64_t>(0, windowFirst - params.startFrame);
    end = std::min(sourceFrames, windowFirst + length - params.startFrame);
}

// Render frame i of the whole render lands at left[i - windowFirst].
void RenderStereoPair(const Voice& voice, const VoiceFadeParams& params, float* left, float* right,
                      int64_t windowFirst, int64_t length) {
    // The global amount is read once per call, so a change made meanwhile cannot alter the pan in
    // the middle of the buffer. Hand-placed voices ignore it.
    const float amount = voice.manualPlacement
                             ? voice.placementAmount
                             : voice.placementAmount * spatialAmount.load(std::memory_order_relaxed);
    // In these names the first letter after g is the source channel and the second the output
    // side, so gRL carries the voice's right channel into the left buffer.
    float gLL = 0.0f, gLR = 0.0f, gRL = 0.0f, gRR = 0.0f;
    ComputeStereoPan(voice.azimuth, voice.spread, voice.stereo, amount, gLL, gLR, gRL, gRR);
    const int64_t sourceFrames = std::min<int64_t>(voice.frameCount, static_cast<int64_t>(voice.left.size()));
    // A right channel shorter than the left leaves the tail mono.
    const int64_t rightFrames = voice.stereo ? static_cast<int64_t>(voice.right.size()) : 0;
    int64_t first = 0, end = 0;
    RenderedRange(params, sourceFrames, windowFirst, length, first, end);
    for (int64_t j = first; j < end; ++j) {
        const int64_t i = params.startFrame + j - windowFirst;
        const float w = VoiceGainAt(voice, params, j);
        const float sl = voice.left[j] * w;
        left[i] += sl * gLL;
        right[i] += sl * gLR;
        if (j < rightFrames) {
            const float sr = voice.right[j] * w;
            left[i] += sr * gRL;
            right[i] += sr * gRR;
        }
    }
}

// Render frame i of the whole render lands at out[i - windowFirst]: the voice's mono signal, a stereo
// voice folded by (L + R) / sqrt 2.
void RenderMono(const Voice& voice, const VoiceFadeParams& params, float* out, int64_t windowFirst, int64_t length) {
    constexpr float kEqualPowerFold = 0.70710678f;
    const int64_t sourceFrames = std::min<int64_t>(voice.frameCount, static_cast<int64_t>(voice.left.size()));
    const int64_t rightFrames = voice.stereo ? static_cast<int64_t>(voice.right.size()) : 0;
    int64_t first = 0, end = 0;
    RenderedRange(params, sourceFrames, windowFirst, length, first, end);
    for (int64_t j = first; j < end; ++j) {
        const float w = VoiceGainAt(voice, params, j);
        // Past the end of a shorter right channel the left sample passes unscaled, as it does for
        // a mono voice.
        const float sample = j < rightFrames ? (voice.left[j] + voice.right[j]) * kEqualPowerFold : voice.left[j];
        out[params.startFrame + j - windowFirst] += sample * w;
    }
}

// Render frame i of the whole render lands at outputs[m][i - windowFirst].
void RenderLayout(const Voice& voice, const VoiceFadeParams& params, float* const* outputs, int outputCount,
                  int64_t windowFirst, int64_t length, const SpatialRenderArgs& args) {
    // A count between two layouts falls to the smaller one: 9 outputs render 7.1, and the buffers
    // beyond the layout stay untouched.
    const int format = outputCount >= 12 ? kOutput714 : (outputCount < 8 ? kOutput51 : kOutput71);
    const SpeakerLayout layout = OutputFormatLayout(format);
    if (outputCount < static_cast<int>(layout.size())) return;
    const bool stereo = voice.stereo && !voice.right.empty();
    GainMatrix gains;
    SpatialiseVoice(gains, voice, stereo, layout, args.spatialAmount, args.lfeSend);
    // The speakers each source channel feeds, with their gains.
    struct Feed {
        int source;
        float* out;
        float gain;
    };
    // Room for two source channels feeding kMonitorChannels speakers, which a layout must not
    // exceed.
    Feed feeds[2 * kMonitorChannels];
    int feedCount = 0;
    for (size_t source = 0; source < gains.size() && source < 2; ++source) {
        for (size_t m = 0; m < gains[source].size() && m < layout.size(); ++m) {
            const float g = gains[source][m];
            // Collecting the feeds once keeps zero gains out of the sample loop. A gain that is
            // not finite is dropped because it would spread into the summed buffer, and a null
            // output simply loses its speaker.
            if (g != 0.0f && std::isfinite(g) && outputs[m]) feeds[feedCount++] = {static_cast<int>(source), outputs[m], g};
        }
    }
    const int64_t sourceFrames = std::min<int64_t>(voice.frameCount, static_cast<int64_t>(voice.left.size()));
    const int64_t rightFrames = stereo ? static_cast<int64_t>(voice.right.size()) : 0;
    int64_t first = 0, end = 0;
    RenderedRange(params, sourceFrames, windowFirst, length, first, end);
    for (int64_t j = first; j < end; ++j) {
        const int64_t i = params.startFrame + j - windowFirst;
        const float w = VoiceGainAt(voice, params, j);
        // Mono voices and the tail beyond a shorter right channel give the second source a zero,
        // so feeds from it add nothing.
        const float samples[2] = {voice.left[j] * w, j < rightFrames ? voice.right[j] * w : 0.0f};
        for (int f = 0; f < feedCount; ++f) feeds[f].out[i] += feeds[f].gain * samples[feeds[f].source];
    }
}

}  // namespace

void RenderVoiceToBuffers(const Voice& voice, int voiceIndex, const MixEngine& engine, float* const* outputs,
                          int outputCount, int64_t length, int rate, float gainScale, double startTime,
                          const SpatialRenderArgs& spatialArgs, bool noFadeIn, bool noFadeOut, int* attackOut,
                          int* releaseOut, bool flatCurves) {
    if (outputCount < 2 || !outputs) return;
    VoiceFadeParams params = ComputeVoiceFadeTimes(voice, voiceIndex, engine, gainScale, rate, startTime);
    // Written before the valid test and before the flags clear the fades, so a caller gets the
    // times even when the voice adds no sound or a fade is switched off.
    if (attackOut) *attackOut = FadeFrames(params.attack, rate);
    if (releaseOut) *releaseOut = FadeFrames(params.release, rate);
    if (noFadeIn) params.attack = 0.0f;
    if (noFadeOut) params.release = 0.0f;
    params.flat = flatCurves;
    if (!params.valid || length <= 0) return;
    if (outputCount == 2) {
        if (outputs[0] && outputs[1]) RenderStereoPair(voice, params, outputs[0], outputs[1], 0, length);
        return;
    }
    RenderLayout(voice, params, outputs, outputCount, 0, length, spatialArgs);
}

void RenderVoiceStereo(const Voice& voice, int voiceIndex, const MixEngine& engine, float* left, float* right,
                       int64_t length, int rate, float gainScale, double startTime) {
    float* outputs[2] = {left, right};
    SpatialRenderArgs args;
    args.spatialAmount = spatialAmount.load(std::memory_order_relaxed);
    RenderVoiceToBuffers(voice, voiceIndex, engine, outputs, 2, length, rate, gainScale, startTime, args, false,
                         false, nullptr, nullptr, false);
}

void RenderVoiceMono(const Voice& voice, int voiceIndex, const MixEngine& engine, float* out, int64_t length, int rate,
                     float gainScale, double startTime) {
    if (!out || length <= 0) return;
    const VoiceFadeParams params = ComputeVoiceFadeTimes(voice, voiceIndex, engine, gainScale, rate, startTime);
    if (!params.valid) return;
    RenderMono(voice, params, out, 0, length);
}

void RenderVoiceMonoWindow(const Voice& voice, int voiceIndex, const MixEngine& engine, float* out,
                           int64_t windowFirst, int64_t windowLength, int rate, float gainScale, double startTime) {
    if (!out || windowLength <= 0) return;
    // The start time is that of the whole render, not of the window. This keeps startFrame and the
    // fades identical from block to block; the window merely selects which samples are added.
    const VoiceFadeParams params = ComputeVoiceFadeTimes(voice, voiceIndex, engine, gainScale, rate, startTime);
    if (!params.valid) return;
    RenderMono(voice, params, out, windowFirst, windowLength);
}

void RenderVoiceStereoWindow(const Voice& voice, int voiceIndex, const MixEngine& engine, float* left, float* right,
                             int64_t windowFirst, int64_t windowLength, int rate, float gainScale, double startTime) {
    float* outputs[2] = {left, right};
    // With two outputs the spatial arguments go unused, because RenderStereoPair reads the global
    // amount itself, so empty ones suffice.
    RenderVoiceWindow(voice, voiceIndex, engine, outputs, 2, windowFirst, windowLength, rate, gainScale, startTime,
                      SpatialRenderArgs{});
}

void RenderVoiceWindow(const Voice& voice, int voiceIndex, const MixEngine& engine, float* const* outputs,
                       int outputCount, int64_t windowFirst, int64_t windowLength, int rate, float gainScale,
                       double startTime, const SpatialRenderArgs& spatialArgs) {
    if (outputCount < 2 || !outputs || windowLength <= 0) return;
    const VoiceFadeParams params = ComputeVoiceFadeTimes(voice, voiceIndex, engine, gainScale, rate, startTime);
    if (!params.valid) return;
    if (outputCount == 2) {
        if (outputs[0] && outputs[1]) RenderStereoPair(voice, params, outputs[0], outputs[1], windowFirst, windowLength);
        return;
    }
    RenderLayout(voice, params, outputs, outputCount, windowFirst, windowLength, spatialArgs);
}
