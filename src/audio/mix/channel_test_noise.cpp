/*
 * Replaces an output block with pinked noise on one channel while a test is requested and while it
 * fades out afterwards. The request is read once per block, but the active channel outlives it, so
 * that the fade-out still has a channel to play on. Ramp, generator and filter states stay in the
 * engine between blocks, which keeps the noise continuous.
 */
#include "audio/mix/channel_test_noise.h"

#include <algorithm>
#include <cstdint>

#include "audio/mix/mix_engine.h"

namespace {

constexpr float kSilentNoiseRamp = 0.0001f;
constexpr float kNoiseLevel = 0.03f;

// One sample of white noise from the generator, pinked by three one-pole filters.
float NextPinkSample(ChannelTestNoise& noise) {
    // Read as signed and scaled by 2^-31, the generator's bits become white noise between -1 and
    // 1.
    noise.seed = noise.seed * 1664525u + 1013904223u;
    const float white = static_cast<float>(static_cast<int32_t>(noise.seed)) * (1.0f / 2147483648.0f);
    noise.b0 = 0.99765f * noise.b0 + 0.099046f * white;
    noise.b1 = 0.963f * noise.b1 + 0.2965164f * white;
    noise.b2 = 0.57f * noise.b2 + 1.0526913f * white;
    return noise.b0 + noise.b1 + noise.b2 + 0.1848f * white;
}

}  // namespace

bool RenderChannelTestNoise(MixEngine& engine, float* output, int channels, int frames) {
    ChannelTestNoise& noise = engine.testNoise;
    const int requested = noise.requestedChannel.load(std::memory_order_relaxed);
    if (requested >= 0) noise.activeChannel = requested;  // a new channel takes over at once
    if (noise.activeChannel < 0 || (requested < 0 && noise.ramp <= kSilentNoiseRamp) || engine.sampleRate <= 0) {
        noise.activeChannel = -1;
        noise.ramp = 0.0f;
        return false;
    }
    std::fill(output, output + static_cast<size_t>(frames) * channels, 0.0f);
    const float target = requested >= 0 ? 1.0f : 0.0f;
    // At 48000 Hz a full fade takes 720 frames, so the step is 1/720.
    const float step = 1.0f / std::max(0.015f * static_cast<float>(engine.sampleRate), 1.0f);
    // Ramp and generator advance even when the device lacks the channel, so the test still fades
    // and ends.
    const bool audible = noise.activeChannel < channels;
    for (int i = 0; i < frames; ++i) {
        noise.ramp = noise.ramp < target ? std::min(noise.ramp + step, target) : std::max(noise.ramp - step, target);
        const float sample = NextPinkSample(noise) * kNoiseLevel * noise.ramp;
        if (audible) output[static_cast<size_t>(i) * channels + noise.activeChannel] = sample;
    }
    if (requested < 0 && noise.ramp <= kSilentNoiseRamp) noise.activeChannel = -1;
    return true;
}
