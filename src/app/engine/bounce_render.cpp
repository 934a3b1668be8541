/*
 * Mixes the selected voices into one stereo WAV without holding the whole mix in memory. The span
 * of the voices gives the frame count, each voice gets a rough frame range, and the writer then
 * pulls the audio through the source callback block by block. The callback adds the voices that
 * reach the block and limits the sum, so the blocks must be asked for in order. Voices are
 * referred to by index, so the engine's list must not change during a render.
 */
#include "app/engine/bounce_render.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "audio/dsp/dsp_limiters.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_offline_render.h"
#include "export/wav/bwf_writers.h"
#include "project/sounding_time.h"

namespace {

constexpr double kMaxBounceSeconds = 3600.0;

// One hook for the whole process, read without a lock on whichever thread renders.
std::function<void(int64_t)> blockHook;

// A selected voice with the frames of the render it reaches, so blocks skip it quickly.
struct BounceVoice {
    int index;
    // May be negative: the earliest voice has offset 0 and gets -1 here.
    int64_t first;
    int64_t end;
};

std::vector<BounceVoice> CollectBounceVoices(const MixEngine& engine, const std::set<int>& selection, double start,
                                             int rate) {
    std::vector<BounceVoice> list;
    for (size_t v = 0; v < engine.voices.size(); ++v) {
        const Voice& voice = engine.voices[v];
        if (voice.muted || voice.frameCount <= 0 || selection.count(voice.eventIdx) == 0) continue;
        // A frame of slack on each side: the render's own rounding decides the exact frames.
        const double offset = (static_cast<double>(voice.start) - start) * rate;
        // With offset 100.4 and 10 frames the range is 99 up to but not including 111, which
        // covers the voice whether its start is rounded to 100 or 101.
        const int64_t first = static_cast<int64_t>(std::floor(offset)) - 1;
        list.push_back({static_cast<int>(v), first, first + voice.frameCount + 2});
    }
    return list;
}

}  // namespace

bool ComputeSelectionSpan(const std::vector<Voice>& voices, const std::set<int>& selection, double& start,
                          double& end) {
    // Reversed extremes, so the first voice that counts replaces both. They stay in the outputs
    // when none does, so callers must check the result before using them.
    start = 1e30;
    end = -1e30;
    bool any = false;
    for (const Voice& voice : voices) {
        if (voice.muted || voice.frameCount <= 0 || selection.count(voice.eventIdx) == 0) continue;
        start = std::min(start, static_cast<double>(voice.start));
        end = std::max(end, static_cast<double>(voice.start) + static_cast<double>(voice.duration));
        any = true;
    }
    return any && end > start;
}

int64_t BounceFrameCount(double start, double end, int rate) {
    // Written as a negation so that a NaN bound is refused too.
    if (rate < 1 || !(end > start)) return 0;
    // A span of 1.5 s at 48000 gives 72000 + 1 = 72001 frames.
    const double frames = std::ceil((end - start) * rate) + 1.0;
    // Tested on the double, before the cast, because converting an infinite or oversized value to
    // an integer is undefined.
    if (!(frames <= static_cast<double>(rate) * kMaxBounceSeconds)) return 0;
    return static_cast<int64_t>(frames);
}

std::string RenderBounceWav(const MixEngine& engine, const std::set<int>& selection, const std::string& folder,
                            const std::string& name, double& outStart, double& outDuration, const std::string* ixml,
                            const std::function<void(int64_t first, int64_t frames)>& beforeBlock) {
    double start = 0.0, end = 0.0;
    if (!ComputeSelectionSpan(engine.voices, selection, start, end)) return std::string();
    const int rate = engine.sampleRate.load();
    const int64_t frames = BounceFrameCount(start, end, rate);
    if (frames <= 0) return std::string();

    const std::vector<BounceVoice> voices = CollectBounceVoices(engine, selection, start, rate);
    const LimiterSettings limiter = EngineLimiterSettings(engine);
    // Lives outside the callback so the limiter's state survives from one block to the next;
    // starting it afresh per block would make the gain jump at block edges.
    float envelope = 0.0f;
    const double renderStart = start;
    const auto source = [&](int64_t first, int n, float* left, float* right) {
        if (blockHook) blockHook(first);
        if (beforeBlock) beforeBlock(first, frames);
        for (const BounceVoice& entry : voices) {
            if (entry.end <= first || entry.first >= first + n) continue;
            const Voice& voice = engine.voices[static_cast<size_t>(entry.index)];
            // A group outside the bus range takes the nearest bus, which keeps the index inside
            // the array.
            const float busGain = engine.groupGain[std::clamp(voice.group, 0, kEngineBusses - 1)].load();
            RenderVoiceStereoWindow(voice, entry.index, engine, left, right, first, n, rate, busGain, renderStart);
        }
        SoftLimitStereoBlock(limiter, std::span<float>(left, static_cast<size_t>(n)),
                             std::span<float>(right, static_cast<size_t>(n)), n, envelope);
    };
    const std::string path = folder + "/" + name + ".wav";
    if (!WriteBWFStereoBlocks(path, frames, rate, start, name.c_str(), ixml, source)) return std::string();
    // The outputs are written only once the file exists; on every empty return they keep the
    // caller's values.
    outStart = start;
    outDuration = static_cast<double>(frames) / rate;
    return path;
}

void SetBounceBlockHook(std::function<void(int64_t first)> hook) { blockHook = std::move(hook); }
