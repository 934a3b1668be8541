#include "demo_sounds.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kTwoPi = 6.283185307179586;

// A fixed-seed generator, so every build writes the same bytes.
struct Noise {
    uint32_t state = 0x2545F491u;
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// One-pole low-pass with its cutoff given as a 0..1 coefficient.
struct LowPass {
    float state = 0.0f;
    float Run(float input, float coefficient) { return state += coefficient * (input - state); }
};

float Decay(double t, double seconds) { return static_cast<float>(std::exp(-t / seconds)); }

std::vector<float> Samples(double seconds) { return std::vector<float>(static_cast<size_t>(seconds * kRate), 0.0f); }

std::vector<float> DoorSlam() {
    std::vector<float> out = Samples(0.9);
    Noise noise;
    LowPass body, rattle;
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        phase += kTwoPi * (48.0 + 60.0 * std::exp(-t / 0.05)) / kRate;
        const float thump = static_cast<float>(std::sin(phase)) * Decay(t, 0.18);
        const float crack = body.Run(noise.Next(), 0.35f) * Decay(t, 0.03);
        const float latch = t > 0.09 ? rattle.Run(noise.Next(), 0.6f) * Decay(t - 0.09, 0.02) * 0.5f : 0.0f;
        out[i] = 0.7f * thump + 0.8f * crack + latch;
    }
    return out;
}

std::vector<float> DoorCreak() {
    std::vector<float> out = Samples(1.4);
    Noise noise;
    LowPass tone;
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double rate = 35.0 + 25.0 * std::sin(kTwoPi * 0.6 * t);  // the hinge catches and slips
        phase += rate / kRate;
        const double inCycle = phase - std::floor(phase);
        const float stick = static_cast<float>(std::exp(-inCycle * 18.0)) * (0.8f + 0.2f * noise.Next());
        const float envelope = static_cast<float>(std::sin(kTwoPi * 0.5 * t / 1.4)) * 0.9f;  // swells once
        out[i] = tone.Run(stick, 0.25f) * std::fabs(envelope);
    }
    return out;
}

std::vector<float> GlassShatter() {
    std::vector<float> out = Samples(1.2);
    Noise noise;
    LowPass low;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const float white = noise.Next();
        out[i] = (white - low.Run(white, 0.3f)) * Decay(t, 0.05) * 0.6f;  // the first crack, high-passed
    }
    for (int shard = 0; shard < 40; ++shard) {
        const double start = 0.01 + 0.5 * (noise.Next() * 0.5 + 0.5) * (shard / 40.0 + 0.2);
        const double frequency = 2500.0 + 5000.0 * (noise.Next() * 0.5 + 0.5);
        const float level = 0.08f + 0.07f * noise.Next();
        const size_t first = static_cast<size_t>(start * kRate);
        for (size_t i = first; i < out.size(); ++i) {
            const double t = double(i - first) / kRate;
            if (t > 0.25) break;
            out[i] += level * static_cast<float>(std::sin(kTwoPi * frequency * t)) * Decay(t, 0.04);
        }
    }
    return out;
}

std::vector<float> WoodSnap() {
    std::vector<float> out = Samples(0.5);
    Noise noise;
    LowPass body;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const float crack = body.Run(noise.Next(), 0.5f) * Decay(t, 0.012);
        const float ring = static_cast<float>(0.5 * std::sin(kTwoPi * 420.0 * t) + 0.3 * std::sin(kTwoPi * 910.0 * t));
        out[i] = crack + ring * Decay(t, 0.06) * 0.6f;
    }
    return out;
}

std::vector<float> AirGust() {
    std::vector<float> out = Samples(1.8);
    Noise noise;
    LowPass first, second;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double shape = std::sin(kTwoPi * 0.5 * t / 1.8);  // rises and falls once
        const float cutoff = static_cast<float>(0.01 + 0.05 * shape * shape);
        out[i] = second.Run(first.Run(noise.Next(), cutoff), cutoff) * static_cast<float>(shape) * 4.0f;
    }
    return out;
}

std::vector<float> WoodKnock() {
    std::vector<float> out = Samples(0.6);
    for (int knock = 0; knock < 2; ++knock) {
        const size_t first = static_cast<size_t>(knock * 0.22 * kRate);
        for (size_t i = first; i < out.size(); ++i) {
            const double t = double(i - first) / kRate;
            const double partials = 0.6 * std::sin(kTwoPi * 180.0 * t) + 0.3 * std::sin(kTwoPi * 410.0 * t) +
                                    0.15 * std::sin(kTwoPi * 760.0 * t);
            out[i] += static_cast<float>(partials) * Decay(t, 0.05);
        }
    }
    return out;
}

// Scales to a peak of -3 dBFS.
void Normalise(std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::fmax(peak, std::fabs(s));
    if (peak <= 0.0f) return;
    const float gain = 0.708f / peak;
    for (float& s : samples) s *= gain;
}

bool WriteSound(const std::string& path, std::vector<float> samples, const char* title) {
    Normalise(samples);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "Could not write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    sf_set_string(file, SF_STR_TITLE, title);
    sf_set_string(file, SF_STR_SOFTWARE, "Quorvane demo content");
    const sf_count_t written = sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(samples.size());
}

}  // namespace

bool WriteDemoSounds(const std::string& folder) {
    struct Sound {
        const char* name;
        const char* title;
        std::vector<float> (*make)();
    };
    const Sound sounds[] = {
        {"DOORWood_Slam_01.wav", "Door Wood Slam", DoorSlam},
        {"DOORWood_Creak_01.wav", "Door Wood Creak", DoorCreak},
        {"GLASBrk_Shatter_01.wav", "Glass Break Shatter", GlassShatter},
        {"WOODBrk_Snap_01.wav", "Wood Break Snap", WoodSnap},
        {"AIRBlow_Gust_01.wav", "Air Blow Gust", AirGust},
        {"WOODTonl_Knock_01.wav", "Wood Tonal Knock", WoodKnock},
    };
    for (const Sound& sound : sounds) {
        if (!WriteSound(folder + "/" + sound.name, sound.make(), sound.title)) return false;
    }
    return true;
}
