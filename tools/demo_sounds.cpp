/*
 * Synthesises six short mono sounds from sines and filtered noise and writes them as WAV files
 * through libsndfile. WriteDemoSounds walks a table of names and generator functions; each
 * generator fills a buffer sample by sample, and WriteSound scales it to a common peak before
 * writing it. Noise generators and filters are local to each generator, so the sounds share no
 * state and can be reordered or changed one by one. Within a sound, the order of the noise draws
 * is part of the result.
 */
#include "demo_sounds.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Sets buffer lengths, the time step of every generator and the rate in the WAV header, so all
// three stay in agreement.
constexpr int kRate = 48000;
constexpr double kTwoPi = 6.283185307179586;

// A fixed-seed generator, so every build writes the same bytes.
struct Noise {
    // Must not be zero: the shifts and exclusive ors below would then return zero for ever.
    uint32_t state = 0x2545F491u;
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit state onto -1 to 1: a state of 2147483648 gives 1 - 1 = 0.
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// One-pole low-pass with its cutoff given as a 0..1 coefficient.
struct LowPass {
    float state = 0.0f;
    // Moves the state a fraction of the way to the input and returns it: with 0.25, a constant
    // input of 1 gives 0.25, then 0.4375. The state carries over between samples, so each filter
    // stage needs an instance of its own.
    float Run(float input, float coefficient) { return state += coefficient * (input - state); }
};

// Falls to about 0.37 after the given seconds and 0.05 after three times that. A negative t would
// give more than 1, so callers start it at the onset.
float Decay(double t, double seconds) { return static_cast<float>(std::exp(-t / seconds)); }

// Zero-filled, which the generators that add with += rely on; 0.5 seconds gives 24000 samples.
std::vector<float> Samples(double seconds) { return std::vector<float>(static_cast<size_t>(seconds * kRate), 0.0f); }

// A wooden door swung shut: a low thump under the panel's broad knock and the latch's rattle. The
// panel carries most of the energy, from 150 Hz to a few kHz, as a recorded slam does.
std::vector<float> DoorSlam() {
    std::vector<float> out = Samples(1.2);
    Noise noise;
    LowPass panelLow, panelHigh, panelFloor, rattle;
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // The pitch drops from 108 Hz towards 48 Hz. Summing the phase step by step keeps the sine
        // continuous while its frequency changes.
        phase += kTwoPi * (48.0 + 60.0 * std::exp(-t / 0.05)) / kRate;
        const float thump = static_cast<float>(std::sin(phase)) * Decay(t, 0.12);
        const float white = noise.Next();
        const float lowPassed = panelHigh.Run(panelLow.Run(white, 0.22f), 0.22f);
        // Subtracting a much slower low-pass takes the rumble out of the twice-filtered noise and
        // leaves a band in the middle. The other knocks and rasps below are made the same way.
        const float panel = (lowPassed - panelFloor.Run(lowPassed, 0.02f)) * Decay(t, 0.16);
        // The latch sets in after 90 ms. Until then it draws no noise, so moving the onset also
        // changes the panel's noise from there on.
        const float latch = t > 0.09 ? rattle.Run(noise.Next(), 0.3f) * Decay(t - 0.09, 0.02) * 0.4f : 0.0f;
        // Only the ratios of these weights matter, as Normalise sets the final level.
        out[i] = 0.25f * thump + 3.0f * panel + latch;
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
        // Counted in cycles, not radians, at a rate that sways between 10 and 60 per second.
        phase += rate / kRate;
        const double inCycle = phase - std::floor(phase);
        // Each cycle starts with a click that has died away before the next; the noise varies its
        // height between 0.6 and 1.0.
        const float stick = static_cast<float>(std::exp(-inCycle * 18.0)) * (0.8f + 0.2f * noise.Next());
        // Half a sine over the sound's length, so the 1.4 has to match the length passed to
        // Samples.
        const float envelope = static_cast<float>(std::sin(kTwoPi * 0.5 * t / 1.4)) * 0.9f;  // swells once
        out[i] = tone.Run(stick, 0.25f) * std::fabs(envelope);
    }
    return out;
}

constexpr float kImpactLevel = 3.0f;

std::vector<float> GlassShatter() {
    std::vector<float> out = Samples(1.2);
    Noise noise;
    LowPass low, impactLow, impactHigh, impactFloor;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const float white = noise.Next();
        const float crack = (white - low.Run(white, 0.3f)) * Decay(t, 0.05) * 0.6f;  // the first crack, high-passed
        // The blow that breaks the pane: a broad knock under the crack, as a recording has it.
        const float lowPassed = impactHigh.Run(impactLow.Run(noise.Next(), 0.3f), 0.3f);
        const float impact = (lowPassed - impactFloor.Run(lowPassed, 0.03f)) * Decay(t, 0.06);
        out[i] = crack + kImpactLevel * impact;
    }
    for (int shard = 0; shard < 40; ++shard) {
        // The noise is mapped to 0..1 and its spread grows with the shard number: shard 0 starts
        // between 0.01 and 0.11 s, shard 39 by about 0.6 s at the latest, well inside the buffer.
        const double start = 0.01 + 0.5 * (noise.Next() * 0.5 + 0.5) * (shard / 40.0 + 0.2);
        const double frequency = 2500.0 + 5000.0 * (noise.Next() * 0.5 + 0.5);
        const float level = 0.08f + 0.07f * noise.Next();
        const size_t first = static_cast<size_t>(start * kRate);
        for (size_t i = first; i < out.size(); ++i) {
            const double t = double(i - first) / kRate;
            // By then the decay is down to about 0.002, so the rest of the shard would add next to
            // nothing.
            if (t > 0.25) break;
            out[i] += level * static_cast<float>(std::sin(kTwoPi * frequency * t)) * Decay(t, 0.04);
        }
    }
    return out;
}

constexpr float kSplinterLevel = 3.0f;

std::vector<float> WoodSnap() {
    std::vector<float> out = Samples(0.5);
    Noise noise;
    LowPass body, splinterLow, splinterHigh, splinterFloor;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // Crack and splinter draw separate noise values, so they do not move in step; the crack
        // fades in 12 ms against the splinter's 50.
        const float crack = body.Run(noise.Next(), 0.5f) * Decay(t, 0.012);
        // The fibres tearing: a broad rasp that outlasts the first crack.
        const float lowPassed = splinterHigh.Run(splinterLow.Run(noise.Next(), 0.25f), 0.25f);
        const float splinter = (lowPassed - splinterFloor.Run(lowPassed, 0.03f)) * Decay(t, 0.05);
        const float ring = static_cast<float>(0.5 * std::sin(kTwoPi * 420.0 * t) + 0.3 * std::sin(kTwoPi * 910.0 * t));
        out[i] = crack + kSplinterLevel * splinter + ring * Decay(t, 0.06) * 0.6f;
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
        // A filter coefficient, not a frequency: it opens from 0.01 to 0.06 at the middle of the
        // gust, so the air is brightest where it is loudest.
        const float cutoff = static_cast<float>(0.01 + 0.05 * shape * shape);
        out[i] = second.Run(first.Run(noise.Next(), cutoff), cutoff) * static_cast<float>(shape) * 4.0f;
    }
    return out;
}

// Two knuckle knocks on a wooden panel: a short broad click and the panel's ringing partials.
std::vector<float> WoodKnock() {
    std::vector<float> out = Samples(0.8);
    Noise noise;
    for (int knock = 0; knock < 2; ++knock) {
        // Fresh filters let each knock start from rest, while the noise runs on and makes the two
        // clicks differ.
        LowPass clickLow, clickHigh, clickFloor;
        const size_t first = static_cast<size_t>(knock * 0.22 * kRate);
        for (size_t i = first; i < out.size(); ++i) {
            const double t = double(i - first) / kRate;
            const double partials = 0.6 * std::sin(kTwoPi * 180.0 * t) + 0.3 * std::sin(kTwoPi * 410.0 * t) +
                                    0.3 * std::sin(kTwoPi * 760.0 * t) + 0.2 * std::sin(kTwoPi * 1250.0 * t);
            const float lowPassed = clickHigh.Run(clickLow.Run(noise.Next(), 0.2f), 0.2f);
            const float click = (lowPassed - clickFloor.Run(lowPassed, 0.02f)) * Decay(t, 0.02);
            // Added, because the second knock begins at 0.22 s while the first is still fading.
            out[i] += static_cast<float>(partials) * Decay(t, 0.05) + 3.0f * click;
        }
    }
    return out;
}

// Scales to a peak of -3 dBFS.
void Normalise(std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::fmax(peak, std::fabs(s));
    // An empty or silent buffer is left as it is; dividing by its peak would fail.
    if (peak <= 0.0f) return;
    // A peak of 2.0 gives a gain of 0.354, so generators may exceed 1 without clipping in the
    // 16-bit file.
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
        // There is no handle after a failed open, and libsndfile reports that error through a null
        // one.
        std::fprintf(stderr, "Could not write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    sf_set_string(file, SF_STR_TITLE, title);
    sf_set_string(file, SF_STR_SOFTWARE, "Quorvane demo content");
    // With one channel a frame is one sample, so the vector's size is the frame count.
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
    // The words in these names are what the keywords in the demo project's event table refer to,
    // so the two have to change together.
    const Sound sounds[] = {
        {"DOORWood_Slam_01.wav", "Door Wood Slam", DoorSlam},
        {"DOORWood_Creak_01.wav", "Door Wood Creak", DoorCreak},
        {"GLASBrk_Shatter_01.wav", "Glass Break Shatter", GlassShatter},
        {"WOODBrk_Snap_01.wav", "Wood Break Snap", WoodSnap},
        {"AIRBlow_Gust_01.wav", "Air Blow Gust", AirGust},
        {"WOODTonl_Knock_01.wav", "Wood Tonal Knock", WoodKnock},
    };
    for (const Sound& sound : sounds) {
        // The first failure ends the run and leaves the files already written in place. The folder
        // has to exist, as sf_open does not create it.
        if (!WriteSound(folder + "/" + sound.name, sound.make(), sound.title)) return false;
    }
    return true;
}
