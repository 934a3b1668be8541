/*
 * Provides the building blocks that take a finished mix to the device: a click-free gain ramp, a
 * plain scale, a non-finite guard and a linked peak limiter with soft clip. The gain and the
 * envelope are passed by reference and belong to the caller, so both continue from one block to
 * the next.
 */
#include "audio/mix/output_stage.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/dsp_limiters.h"

float OutputRampStep(int sampleRate) {
    // At 48000 Hz this is 1/288 per frame; the floor of one frame keeps very low rates from giving
    // a step above 1.
    return 1.0f / std::max(0.006f * static_cast<float>(sampleRate), 1.0f);
}

void ApplyGainRamp(float& gain, float target, float step, float* const* channels, int channelCount, int frames) {
    // Exact comparison works because min and max below land on the target itself, never past it.
    if (gain == target) {
        if (gain != 1.0f) ScaleChannels(channels, channelCount, frames, gain);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        gain = gain < target ? std::min(gain + step, target) : std::max(gain - step, target);
        for (int c = 0; c < channelCount; ++c) channels[c][i] *= gain;
    }
}

void ScaleChannels(float* const* channels, int channelCount, int frames, float gain) {
    for (int c = 0; c < channelCount; ++c) {
        float* samples = channels[c];
        for (int i = 0; i < frames; ++i) samples[i] *= gain;
    }
}

void ZeroNonFiniteSamples(float* const* channels, int channelCount, int frames) {
    for (int c = 0; c < channelCount; ++c) {
        float* samples = channels[c];
        for (int i = 0; i < frames; ++i) {
            if (!std::isfinite(samples[i])) samples[i] = 0.0f;
        }
    }
}

float LimitAndClip(float& envelope, float threshold, float attack, float release, float* const* channels,
                   int channelCount, int frames) {
    if (!std::isfinite(envelope)) envelope = 0.0f;
    float smallest = 1.0f;
    for (int i = 0; i < frames; ++i) {
        float peak = 0.0f;
        for (int c = 0; c < channelCount; ++c) peak = std::max(peak, std::fabs(channels[c][i]));
        const float gain = StepLimiterEnvelope(envelope, peak, threshold, attack, release);
        smallest = std::min(smallest, gain);
        for (int c = 0; c < channelCount; ++c) channels[c][i] = SoftClipSample(channels[c][i] * gain);
    }
    return smallest;
}
