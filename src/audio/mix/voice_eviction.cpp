/*
 * Drops the audio of voices away from the playhead and renders it again from their layers when it
 * is needed. A pass goes through scan, sort, render and hand-over, linked by a list of candidates,
 * where entry c of the rendered voices belongs to candidate c, so the list has to be sorted and
 * cut before rendering starts. The full restore shares the render and hand-over steps but neither
 * evicts nor limits the count.
 */
#include "audio/mix/voice_eviction.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

#include "audio/mix/audio_diag_log.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_audio.h"

namespace {

// Copied out under the mutex, because the renders run without it and a reference into the voice
// list could go stale. The voice index is only a hint until HandOver has checked it again.
struct RestoreCandidate {
    int voice = 0;
    int layerIndex = 0;
    double distance = 0.0;  // seconds between the playhead and the voice, 0 inside it
    float duration = 0.0f;
};

// Under the engine mutex: evicts the voices outside the window and lists the evicted ones inside.
void ScanVoices(MixEngine& engine, int layerCount, std::vector<RestoreCandidate>& candidates) {
    std::lock_guard<std::mutex> lock(engine.mutex);
    const int rate = engine.sampleRate.load();
    if (rate <= 0) return;
    const double p = static_cast<double>(engine.playhead.load()) / rate;
    const double window = engine.evictionWindow;
    for (size_t i = 0; i < engine.voices.size(); ++i) {
        Voice& voice = engine.voices[i];
        const double s = voice.start;
        const double end = s + voice.duration;
        // Strict overlap of the voice with the window: with a 5 s window, a voice from 10 to 12 s
        // is inside while the playhead is above 5 s and below 17 s.
        const bool inWindow = p - window < end && p + window > s;
        if (inWindow) {
            // The index is used unchecked on the layers when rendering, so a voice without a valid
            // layer is left out here and stays evicted.
            if (voice.evicted && voice.layerIndex >= 0 && voice.layerIndex < layerCount) {
                const double distance = p < s ? s - p : (p > end ? p - end : 0.0);
                candidates.push_back({static_cast<int>(i), voice.layerIndex, distance, voice.duration});
            }
        } else if (!voice.evicted) {
            EvictVoiceAudio(engine, voice);
        }
    }
}

// Under the engine mutex: hands the rendered audio to every voice that is still the one it was.
int HandOver(MixEngine& engine, const std::vector<RestoreCandidate>& kept, std::vector<Voice>& rendered) {
    std::lock_guard<std::mutex> lock(engine.mutex);
    int restored = 0;
    for (size_t c = 0; c < kept.size(); ++c) {
        const RestoreCandidate& candidate = kept[c];
        // The list may have shrunk while the renders ran. The next test catches a slot that now
        // holds a voice with audio or one linked to another layer.
        if (candidate.voice >= static_cast<int>(engine.voices.size())) continue;
        Voice& voice = engine.voices[candidate.voice];
        if (!voice.evicted || voice.layerIndex != candidate.layerIndex) continue;
        Voice& fresh = rendered[c];
        voice.left = std::move(fresh.left);
        voice.right = std::move(fresh.right);
        voice.channelData = std::move(fresh.channelData);
        voice.channelRoles = std::move(fresh.channelRoles);
        voice.frameCount = fresh.frameCount;
        voice.duration = fresh.duration;
        voice.stereo = fresh.stereo;
        voice.hasChannelData = fresh.hasChannelData;
        voice.channelsAmbix = fresh.channelsAmbix;
        voice.evicted = false;
        ++restored;
    }
    return restored;
}

}  // namespace

int64_t MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void EvictAndRestoreVoices(MixEngine& engine, std::span<const Layer> layers) {
    if (!engine.voicesReady.load()) return;
    const int64_t passStart = MonotonicNanoseconds();
    std::vector<RestoreCandidate> candidates;
    ScanVoices(engine, static_cast<int>(layers.size()), candidates);
    // Counted before the cut, so that pending covers both the candidates cut off and those refused
    // at hand-over: 10 found, 6 rendered and 5 accepted leave 5 pending.
    const int found = static_cast<int>(candidates.size());
    if (found == 0) {
        RecordEvictPassTiming(engine, passStart, 0, 0);
        return;
    }
    // Nearest first, so that a jump of the playhead spreads its restores over several frames.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RestoreCandidate& a, const RestoreCandidate& b) { return a.distance < b.distance; });
    if (found > kMaxRestoresPerPass) candidates.resize(kMaxRestoresPerPass);

    const int rate = engine.sampleRate.load();
    std::vector<Voice> rendered(candidates.size());
    for (size_t c = 0; c < candidates.size(); ++c) {
        rendered[c].duration = candidates[c].duration;
        RenderVoiceAudio(engine, rendered[c], layers[candidates[c].layerIndex], rate, true);
    }
    const int restored = HandOver(engine, candidates, rendered);
    engine.voicesRestored.fetch_add(static_cast<uint64_t>(restored));
    RecordEvictPassTiming(engine, passStart, restored, found - restored);
}

// Candidates get distance 0 because all of them are rendered and order does not matter. A null
// `events` selects the voices of every event.
void RestoreEvictedVoices(MixEngine& engine, std::span<const Layer> layers, const std::set<int>* events) {
    std::vector<RestoreCandidate> candidates;
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        const int layerCount = static_cast<int>(layers.size());
        for (size_t i = 0; i < engine.voices.size(); ++i) {
            const Voice& voice = engine.voices[i];
            if (!voice.evicted || voice.layerIndex < 0 || voice.layerIndex >= layerCount) continue;
            if (events && events->count(voice.eventIdx) == 0) continue;
            candidates.push_back({static_cast<int>(i), voice.layerIndex, 0.0, voice.duration});
        }
    }
    if (candidates.empty()) return;
    const int rate = engine.sampleRate.load();
    std::vector<Voice> rendered(candidates.size());
    for (size_t c = 0; c < candidates.size(); ++c) {
        rendered[c].duration = candidates[c].duration;
        RenderVoiceAudio(engine, rendered[c], layers[candidates[c].layerIndex], rate, false);
    }
    HandOver(engine, candidates, rendered);
}

// The maximum only grows here; 2,500,000 ns are stored as 2.5 ms. The log gets the same clock
// reading that ended the measurement.
void RecordEvictPassTiming(MixEngine& engine, int64_t passStart, int restored, int pending) {
    const int64_t now = MonotonicNanoseconds();
    engine.evictLastMs = static_cast<double>(now - passStart) / 1e6;
    engine.evictMaxMs = std::max(engine.evictMaxMs, engine.evictLastMs);
    engine.lastRestored = restored;
    engine.pendingRestores = pending;
    WriteAudioDiagLog(engine, now);
}
