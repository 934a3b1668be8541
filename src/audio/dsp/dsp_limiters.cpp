/*
 * Each limiter takes a frame in the same order: zero non-finite samples, find the loudest absolute
 * value, step one shared envelope once, then scale every channel by the resulting gain and pass it
 * through the knee. One gain per frame keeps the balance between channels. The envelope can lag
 * behind a sudden peak, and the knee then bounds what the gain has not yet pulled down.
 */
#include "audio/dsp/dsp_limiters.h"

#include <algorithm>
#include <cmath>

#include "foundation/clamp.h"

namespace {

float LimiterGain(const LimiterSettings& limiter, float& envelope, float peak) {
    return StepLimiterEnvelope(envelope, peak, limiter.threshold, limiter.attack, limiter.release);
}

}  // namespace

float StepLimiterEnvelope(float& envelope, float peak, float threshold, float attack, float release) {
    const float coef = envelope < peak ? attack : release;
    // With attack 0.5, threshold 0.85 and a steady peak of 1, the envelope goes 0.5, 0.75, 0.875;
    // the gain stays 1 for two frames, then falls to about 0.971.
    envelope += (peak - envelope) * coef;
    if (envelope < 1e-15f || !std::isfinite(envelope)) envelope = 0.0f;
    return envelope > threshold ? threshold / envelope : 1.0f;
}

float SoftClipSample(float y) {
    const float a = std::fabs(y);
    if (!(a > 0.84f)) return y;
    // The curve meets the straight part at 0.84; an input of 1 gives 0.84 + 0.051 tanh(1.6), about
    // 0.887.
    const float shaped = 0.84f + 0.051f * std::tanh((a - 0.84f) * 10.0f);
    return y < 0.0f ? -shaped : shaped;
}

void SoftLimitStereo(const LimiterSettings& limiter, std::span<float> left, std::span<float> right, int count) {
    float envelope = 0.0f;
    SoftLimitStereoBlock(limiter, left, right, count, envelope);
}

void SoftLimitStereoBlock(const LimiterSettings& limiter, std::span<float> left, std::span<float> right, int count,
                          float& envelope) {
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    const size_t frames = std::min({static_cast<size_t>(std::max(0, count)), left.size(), right.size()});
    for (size_t i = 0; i < frames; ++i) {
        const float l = FiniteOrZero(left[i]);
        const float r = FiniteOrZero(right[i]);
        const float g = LimiterGain(limiter, envelope, std::max(std::fabs(l), std::fabs(r)));
        left[i] = SoftClipSample(l * g);
        right[i] = SoftClipSample(r * g);
    }
}

void SoftLimitChannels(const LimiterSettings& limiter, std::vector<std::vector<float>>& channels, int count) {
    if (channels.empty() || count <= 0) return;
    size_t frames = 0;
    for (const auto& channel : channels) frames = std::max(frames, channel.size());
    frames = std::min(frames, static_cast<size_t>(count));
    float envelope = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        float peak = 0.0f;
        for (auto& channel : channels) {
            if (i >= channel.size()) continue;
            // Written back because the gain loop below reads the sample again.
            channel[i] = FiniteOrZero(channel[i]);
            peak = std::max(peak, std::fabs(channel[i]));
        }
        const float g = LimiterGain(limiter, envelope, peak);
        for (auto& channel : channels) {
            if (i < channel.size()) channel[i] = SoftClipSample(channel[i] * g);
        }
    }
}

void SoftLimitChannelsBlock(const LimiterSettings& limiter, float* const* channels, int channelCount, int frames,
                            float& envelope) {
    if (channelCount <= 0 || frames <= 0) return;
    for (int i = 0; i < frames; ++i) {
        float peak = 0.0f;
        for (int c = 0; c < channelCount; ++c) {
            // Each of the channelCount pointers must lead to at least `frames` samples, which are
            // changed in place.
            float& sample = channels[c][i];
            sample = FiniteOrZero(sample);
            peak = std::max(peak, std::fabs(sample));
        }
        const float g = LimiterGain(limiter, envelope, peak);
        for (int c = 0; c < channelCount; ++c) channels[c][i] = SoftClipSample(channels[c][i] * g);
    }
}
