/*
 * Turns a region of a source file into the samples of a voice. The fill path loads the region,
 * blanks non-finite samples, finds the active part and packs it with a seed into a FillPlan. One
 * of three routines then writes into zeroed buffers, chosen by comparing the active length with
 * the target. Those routines append chunks and join markers to the voice, so its counts are
 * cleared first, and the buffers are moved in last. The plain loaders share one helper and do no
 * analysis.
 */
#include "audio/render/fill_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "audio/render/fill_chain.h"
#include "audio/render/render_limits.h"
#include "audio/render/render_random.h"
#include "audio/render/voice.h"
#include "audio/source/source_cache.h"
#include "audio/source/source_file.h"
#include "foundation/clamp.h"

namespace {

// Sample range [start, end) of the source, the form FillPlan takes.
struct ActiveRegion {
    int start = 0;
    int end = 0;
};

// Values outside the int64 range (and NaN) give 0, so odd inputs still seed deterministically.
int64_t SeedPart(double value) {
    // The limit sits just below 2^63 because converting a larger double to int64 is undefined; NaN
    // compares false and takes the 0 branch.
    return std::fabs(value) < 9.0e18 ? static_cast<int64_t>(value) : 0;
}

// Blocks at or above the threshold in a run of three from the first block that starts one.
bool RunOfThree(const std::vector<float>& envelope, int first, float threshold) {
    // No bounds check: callers must keep first + 2 below the block count.
    return envelope[static_cast<std::size_t>(first)] >= threshold &&
           envelope[static_cast<std::size_t>(first + 1)] >= threshold &&
           envelope[static_cast<std::size_t>(first + 2)] >= threshold;
}

// The loud middle of the source: trims quiet heads and tails against 0.7 x the median block level of
// the middle three fifths. Sources with less than half a second of active part are used whole.
ActiveRegion FindActiveRegion(const std::vector<float>& source, int rate) {
    const int n = static_cast<int>(source.size());
    const int block = std::max(256, static_cast<int>(rate * 0.05));
    // Samples after the last whole block are not measured. A source shorter than one block still
    // gets one, cut to its length.
    const int blocks = std::max(1, n / block);
    std::vector<float> envelope(static_cast<std::size_t>(blocks), 0.0f);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        const int first = b * block, length = std::min(block, n - first);
        double energy = 0.0;
        for (int i = first; i < first + length; ++i) energy += static_cast<double>(source[i]) * source[i];
        envelope[b] = static_cast<float>(std::sqrt(energy / std::max(1, length)));
        peak = std::max(peak, envelope[b]);
    }
    ActiveRegion region{0, n};
    if (!(peak > 1e-8f)) return region;
    for (float& value : envelope) value /= peak;
    // With 100 blocks the middle is blocks 20 to 79. A single block gives an empty middle, so
    // nothing is trimmed.
    const int middleFirst = blocks / 5, middleEnd = std::min(blocks, 4 * blocks / 5);
    if (middleEnd > middleFirst) {
        std::vector<float> middle(envelope.begin() + middleFirst, envelope.begin() + middleEnd);
        std::sort(middle.begin(), middle.end());
        // For an even count this takes the upper of the two middle values; a median of 0.8 gives a
        // threshold of 0.56.
        const float threshold = middle[middle.size() / 2] * 0.7f;
        // Asking for three blocks in a row keeps one loud click in a quiet head from setting the
        // start.
        for (int b = 0; b + 2 < blocks; ++b) {
            if (RunOfThree(envelope, b, threshold)) {
                region.start = b * block;
                break;
            }
        }
        // Uses the same test as the forward scan, so both find a run or neither does, and start
        // stays below end. The end lies after the third block of the run: b = 90 gives 93 blocks.
        for (int b = blocks - 3; b >= 0; --b) {
            if (RunOfThree(envelope, b, threshold)) {
                region.end = std::min(n, (b + 3) * block);
                break;
            }
        }
    }
    if (region.end - region.start < static_cast<int>(rate * 0.5)) region = ActiveRegion{0, n};
    return region;
}

// Non-finite samples would poison the analysis and its sorts.
bool LoadRegion(const std::string& path, float sourceOffset, float sourceDuration, int sampleRate, bool wantStereo,
                Voice& voice, bool needSamples) {
    // Loading into locals leaves the voice as it was when the load fails.
    std::vector<float> left, right;
    int rate = 0;
    bool stereo = false;
    const SourceRegionRequest region =
        CurrentSourceRegionRequest(path, sourceOffset, sourceDuration, sampleRate, wantStereo);
    if (!LoadSourceCached(path, region, left, right, rate, stereo)) {
        return false;
    }
    // An empty load is an error for a region but gives a clip voice zero frames.
    if (needSamples && left.empty()) return false;
    voice.frameCount = static_cast<int>(left.size());
    voice.left = std::move(left);
    voice.right = std::move(right);
    voice.stereo = stereo;
    return true;
}

}  // namespace

bool RenderFillLayerAudio(const std::string& path, float sourceOffset, float targetDuration, int sampleRate,
                          bool wantStereo, Voice& voice, int lane, bool loop) {
    std::vector<float> left, right;
    int loadedRate = 0;
    bool stereo = false;
    // Loads the full limit whatever the target length, as RenderFillChunks does, so recorded chunk
    // starts count from the same origin in a rebuild.
    const SourceRegionRequest region =
        CurrentSourceRegionRequest(path, sourceOffset, static_cast<float>(kSourceMaxSeconds), sampleRate, wantStereo);
    if (!LoadSourceCached(path, region, left, right, loadedRate, stereo)) {
        return false;
    }
    // Positions found in the left channel also index the right one, so unequal lengths fall back
    // to mono.
    stereo = stereo && right.size() == left.size();
    ZeroNonFinite(left);
    if (stereo) ZeroNonFinite(right);
    try {
        const ActiveRegion region = FindActiveRegion(left, sampleRate);
        const int span = region.end - region.start;
        const int target = RenderFrames(sampleRate, targetDuration);

        FillPlan plan;
        // The plan only points at these local buffers, so it must not outlive this call.
        plan.left = &left;
        plan.right = &right;
        plan.stereo = stereo;
        plan.start = region.start;
        plan.end = region.end;
        plan.targetFrames = target;
        plan.rate = sampleRate;
        plan.lane = lane;
        // An offset of 1.5 s and a target of 2 s give 15000 ^ 2000 = 15688.
        const uint32_t timing = static_cast<uint32_t>(SeedPart(static_cast<double>(sourceOffset) * 10000.0) ^
                                                      SeedPart(static_cast<double>(targetDuration) * 1000.0));
        // The unsigned multiply wraps instead of overflowing; lane 0 leaves the seed unchanged.
        plan.seed = timing ^ (static_cast<uint32_t>(lane) * 0x9E3779B1u) ^ HashPathDjb2(path);

        std::vector<float> outLeft(static_cast<std::size_t>(target), 0.0f);
        std::vector<float> outRight(stereo ? static_cast<std::size_t>(target) : 0u, 0.0f);
        voice.spliceCount = 0;
        voice.fillChunkCount = 0;
        // A 10 s active part with a 5 s target is cut once. The 64-bit arithmetic keeps doubling a
        // long target from overflowing.
        if (int64_t{span} >= 2 * int64_t{target}) {
            CutFillWindow(plan, outLeft, outRight, voice);
        } else if (loop || span < static_cast<int>(sampleRate * 0.3)) {
            // An active part under 0.3 s is repeated even without `loop`, as it is shorter than
            // the chain's base segment length.
            LoopFillSource(plan, loop, outLeft, outRight, voice);
        } else {
            ChainFillSegments(plan, outLeft, outRight, voice);
        }
        voice.left = std::move(outLeft);
        voice.right = std::move(outRight);
        voice.stereo = stereo;
        voice.frameCount = target;
    } catch (const std::bad_alloc&) {
        // A fill too long for memory fails like an unreadable source.
        return false;
    }
    return true;
}

bool LoadLayerRegionAudio(const std::string& path, float sourceOffset, float sourceDuration, int sampleRate,
                          bool wantStereo, Voice& voice) {
    return LoadRegion(path, sourceOffset, sourceDuration, sampleRate, wantStereo, voice, true);
}

bool LoadClipLayerAudio(const std::string& path, float sourceOffset, float sourceDuration, int sampleRate,
                        bool wantStereo, Voice& voice) {
    return LoadRegion(path, sourceOffset, sourceDuration, sampleRate, wantStereo, voice, false);
}
