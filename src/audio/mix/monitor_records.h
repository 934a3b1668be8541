#pragma once
// State records of the monitor paths inside the engine: filters, decorrelators, the headphone
// virtualiser, its early reflections and the channel-test noise. Only their initial state lives
// here; the code that sets them up and runs them comes with the monitor mixes.

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/dsp/decorrelator.h"

constexpr int kMonitorChannels = 12;
constexpr int kVirtualSpeakerRing = 128;
constexpr int kReflectionRing = 8192;
constexpr int kReflectionTaps = 6;

// One biquad section: five coefficients (b0 first) and two states; a pass-through by default.
struct Biquad {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float z1 = 0.0f;
    float z2 = 0.0f;
};

// Until it is set up a virtual speaker is an identity that does not contribute.
struct VirtualSpeaker {
    bool enabled = false;
    bool bypass = false;
    bool leftSide = true;   // the left ear is the near ear
    int itdSamples = 0;
    float nearGain = 1.0f;
    float farGain = 1.0f;
    float nearCoef = 1.0f;
    float farCoef = 1.0f;
    float ring[kVirtualSpeakerRing] = {};
    int ringPos = 0;
    float states[4] = {};   // 1200 Hz low-pass of the input, of the delayed input; near; far
    bool heightEq = false;
    Biquad heightBiquads[3];
};

struct HeadphoneVirtualizer {
    VirtualSpeaker speakers[kMonitorChannels];
    int speakerCount = 0;
    float crossoverCoef = 0.1f;  // until the virtualiser is set up for a rate
    // What it was set up with, so that a change of the engine's rate can set it up again.
    int roles[kMonitorChannels] = {};
    int sampleRate = 0;          // 0: never set up
};

struct EarlyReflections {
    std::vector<float> ringLeft = std::vector<float>(kReflectionRing, 0.0f);
    std::vector<float> ringRight = std::vector<float>(kReflectionRing, 0.0f);
    int pos = 0;
    int leftTaps[kReflectionTaps] = {};
    int rightTaps[kReflectionTaps] = {};
    float tapGains[kReflectionTaps] = {0.34f, 0.27f, 0.22f, 0.18f, 0.14f, 0.11f};
    float crossFeed = 0.15f;
    float smoothCoef = 0.4f;
    float smoothLeft = 0.0f;
    float smoothRight = 0.0f;
    float level = 0.24f;
    int sampleRate = 0;          // 0: never set up
};

// Speaker-identification pink noise. The settings tab writes requestedChannel while the audio
// thread reads it, so it is atomic.
struct ChannelTestNoise {
    std::atomic<int> requestedChannel{-1};  // -1 off
    float ramp = 0.0f;
    int activeChannel = -1;                 // -1 idle
    uint32_t seed = 0x1234567;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

void InitBiquad(Biquad& section);
void InitDecorrelator(Decorrelator& decorrelator);
