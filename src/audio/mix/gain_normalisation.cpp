#include "audio/mix/gain_normalisation.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "audio/render/render_limits.h"
#include "audio/render/voice_gain.h"

namespace {

constexpr double kPeakScanStep = 0.02;  // seconds between samples of the timeline peak
constexpr float kPeakCeiling = 0.7f;

// Scales the voices of each event whose summed power exceeds 1 down to power 1; muted voices do not
// count toward the power but are scaled with their event.
void LimitEventPower(MixEngine& engine) {
    std::unordered_map<int, double> power;
    power.reserve(engine.voices.size());
    for (const Voice& voice : engine.voices) {
        if (voice.eventIdx < 0) continue;
        double& sum = power[voice.eventIdx];
        if (!voice.muted) sum += static_cast<double>(voice.gain) * voice.gain;
    }
    for (Voice& voice : engine.voices) {
        if (voice.eventIdx < 0) continue;
        const double p = power[voice.eventIdx];
        if (p > 1.0) voice.gain = static_cast<float>(voice.gain / std::sqrt(p));
    }
}

// The largest value, over eight running maxima: one running maximum waits on each compare, which
// made this loop over a quarter of a row's volume step in its profile on a long timeline.
float LargestLevel(const std::vector<float>& level) {
    constexpr std::size_t kLanes = 8;
    float lanes[kLanes] = {};
    const std::size_t whole = level.size() / kLanes * kLanes;
    for (std::size_t i = 0; i < whole; i += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j) lanes[j] = std::max(lanes[j], level[i + j]);
    }
    float largest = *std::max_element(std::begin(lanes), std::end(lanes));
    for (std::size_t i = whole; i < level.size(); ++i) largest = std::max(largest, level[i]);
    return largest;
}

// The largest summed level of the unmuted voices sounding at any sample time T0, T0 + 20 ms, ...
// before T1. Each voice adds to the samples it covers, so the scan is linear in voices plus samples.
float TimelinePeak(const MixEngine& engine) {
    double t0 = 0.0, t1 = 0.0;
    bool any = false;
    for (const Voice& voice : engine.voices) {
        if (voice.muted) continue;
        const double start = voice.start, end = static_cast<double>(voice.start) + voice.duration;
        t0 = any ? std::min(t0, start) : start;
        t1 = any ? std::max(t1, end) : end;
        any = true;
    }
    if (!any || !(t0 < t1)) return 0.0f;
    // Held to twice the longest project, so a damaged voice cannot ask for an absurd scan.
    const double span = std::min(t1 - t0, 2.0 * static_cast<double>(kMaxProjectSeconds));
    const long long samples = static_cast<long long>(std::ceil(span / kPeakScanStep)) + 1;
    std::vector<float> level(static_cast<std::size_t>(samples), 0.0f);
    const auto timeOf = [t0](long long i) { return t0 + static_cast<double>(i) * kPeakScanStep; };
    for (const Voice& voice : engine.voices) {
        if (voice.muted) continue;
        const double start = voice.start, end = static_cast<double>(voice.start) + voice.duration;
        if (!(end > start) || !std::isfinite(start) || !std::isfinite(end)) continue;
        long long first = std::max(0LL, static_cast<long long>(std::floor((start - t0) / kPeakScanStep)));
        while (first < samples && timeOf(first) < start) ++first;
        long long last = std::min(samples - 1, static_cast<long long>(std::ceil((end - t0) / kPeakScanStep)));
        while (last >= first && !(timeOf(last) < end && timeOf(last) < t1)) --last;
        if (last < first) continue;
        const float peak = std::max(0.001f, voice.overviewPeak);
        const int bus = std::clamp(voice.group, 0, kEngineBusses - 1);
        const float contribution = VoiceLevel(voice, engine.groupGain[bus].load()) * peak;
        for (long long i = first; i <= last; ++i) level[static_cast<std::size_t>(i)] += contribution;
    }
    return LargestLevel(level);
}

}  // namespace

void NormalizeVoiceGainsLocked(MixEngine& engine, bool fromBase) {
    if (fromBase) {
        for (Voice& voice : engine.voices) voice.gain = voice.baseGain;
    }
    LimitEventPower(engine);
    if (fromBase) {
        const float peak = TimelinePeak(engine);
        const float limit = kPeakCeiling / std::max(0.1f, engine.masterGain.load());
        if (peak > limit) {
            const float scale = limit / peak;
            for (Voice& voice : engine.voices) voice.gain *= scale;
        }
    }
    engine.voiceMapGeneration.fetch_add(1);
}

void NormalizeVoiceGains(MixEngine& engine, bool fromBase) {
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        NormalizeVoiceGainsLocked(engine, fromBase);
    }
    engine.voicesReady.store(true);
}
