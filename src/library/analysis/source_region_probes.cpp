// The probes of one region of a source: peak and onset times and the fade lengths. None is cached:
// each reads at most the region (the fades at most 2 s and 10 s of it).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "audio/source/source_file.h"
#include "library/analysis/source_probes.h"
#include "library/analysis/source_region_probes.h"

namespace {

constexpr std::int64_t kFadeWindowLimit = 2000;

// The frames of [start, start + length) inside the file: truncated and clamped to it.
void RegionFrames(const SourceFile& source, float start, float length, std::int64_t& first, std::int64_t& count) {
    const int rate = source.info.samplerate;
    const std::int64_t frames = source.info.frames;
    first = std::clamp<std::int64_t>(SecondsToFrames(rate, start), 0, frames);
    count = std::clamp<std::int64_t>(SecondsToFrames(rate, length), 0, frames - first);
}

// The sum of squares of one frame's samples, in double, channel after channel from 0.
inline double FrameEnergy(const float* frame, int channels) {
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) sum += static_cast<double>(frame[c]) * frame[c];
    return sum;
}

// Blocks summed side by side: each its own chain of additions in frame order, so each sum is the one
// a frame-by-frame scan gives, but the chains do not wait for each other.
constexpr int kBlockChains = 8;

// The sums of kBlockChains whole blocks of `blockFrames` frames from `frames` on, into sums.
void SumChainedBlocks(const float* frames, std::int64_t blockFrames, int channels, double* sums) {
    double chain[kBlockChains] = {};
    if (channels == 1) {
        // A frame's sum is 0 + x x, which is x x.
        for (std::int64_t k = 0; k < blockFrames; ++k) {
            for (int j = 0; j < kBlockChains; ++j) {
                const float x = frames[j * blockFrames + k];
                chain[j] += static_cast<double>(x) * x;
            }
        }
    } else {
        const std::size_t stride = static_cast<std::size_t>(channels);
        for (std::int64_t k = 0; k < blockFrames; ++k) {
            for (int j = 0; j < kBlockChains; ++j) {
                chain[j] += FrameEnergy(frames + static_cast<std::size_t>(j * blockFrames + k) * stride, channels);
            }
        }
    }
    std::copy(chain, chain + kBlockChains, sums);
}

// RMS of blocks `from` to `to` (exclusive, cut to the blocks that exist); 0 when they hold nothing.
float BlocksRms(const BlockEnergies& energies, std::int64_t from, std::int64_t to) {
    from = std::max<std::int64_t>(0, from);
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(energies.samples.size()));
    double sum = 0.0;
    std::int64_t samples = 0;
    for (std::int64_t b = from; b < to; ++b) {
        sum += energies.sumSquares[static_cast<std::size_t>(b)];
        samples += energies.samples[static_cast<std::size_t>(b)];
    }
    return samples > 0 ? static_cast<float>(std::sqrt(sum / static_cast<double>(samples))) : 0.0f;
}

// Level of window i of the fade probes: the frames [hop (i - 1), hop (i + 1)), that is blocks i - 1
// and i of `hop` frames.
std::vector<float> FadeWindowLevels(const BlockEnergies& energies, std::int64_t windowCount) {
    std::vector<float> levels(static_cast<std::size_t>(windowCount));
    for (std::int64_t i = 0; i < windowCount; ++i) {
        levels[static_cast<std::size_t>(i)] = BlocksRms(energies, i - 1, i + 1);
    }
    return levels;
}

float Loudest(const std::vector<float>& levels) {
    float loudest = 0.0f;
    for (const float level : levels) loudest = std::max(loudest, level);
    return loudest;
}

// Index of the first level at or above `floor` from `from` on; -1 when none.
std::int64_t FirstAtLeast(const std::vector<float>& levels, std::int64_t from, float floor) {
    for (std::int64_t i = std::max<std::int64_t>(0, from); i < static_cast<std::int64_t>(levels.size()); ++i) {
        if (levels[static_cast<std::size_t>(i)] >= floor) return i;
    }
    return -1;
}

}  // namespace

BlockEnergies ReadBlockEnergies(SourceFile& source, std::int64_t first, std::int64_t count, std::int64_t blockFrames) {
    BlockEnergies result;
    const int channels = source.info.channels;
    const std::size_t blocks = static_cast<std::size_t>((count + blockFrames - 1) / blockFrames);
    result.sumSquares.assign(blocks, 0.0);
    result.samples.assign(blocks, 0);
    // Each block is summed in a local and stored when it ends (the same additions in the same order
    // as summing in place), and the block is counted along rather than divided out for every frame.
    std::size_t block = 0;
    std::int64_t inBlock = 0;
    double blockSum = 0.0;
    std::int64_t blockSamples = 0;
    const auto frameAt = [channels](const float* frames, std::int64_t i) {
        return frames + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
    };
    const std::int64_t read = ReadFrameBlocks(source, first, count, [&](const float* frames, int frameCount) {
        std::int64_t i = 0;
        while (i < frameCount && block < blocks) {
            // Whole blocks that start here, several at a time.
            if (inBlock == 0 && frameCount - i >= kBlockChains * blockFrames && block + kBlockChains <= blocks) {
                double sums[kBlockChains];
                SumChainedBlocks(frameAt(frames, i), blockFrames, channels, sums);
                for (int j = 0; j < kBlockChains; ++j) {
                    result.sumSquares[block] = sums[j];
                    result.samples[block] = blockFrames * channels;
                    ++block;
                }
                i += kBlockChains * blockFrames;
                continue;
            }
            blockSum += FrameEnergy(frameAt(frames, i), channels);
            blockSamples += channels;
            ++i;
            if (++inBlock == blockFrames) {
                result.sumSquares[block] = blockSum;
                result.samples[block] = blockSamples;
                blockSum = 0.0;
                blockSamples = 0;
                inBlock = 0;
                ++block;
            }
        }
    });
    if (inBlock > 0 && block < blocks) {
        result.sumSquares[block] = blockSum;
        result.samples[block] = blockSamples;
    }
    result.framesRead = std::max<std::int64_t>(0, read);
    return result;
}

float FindPeakOffset(SharedSourceFile& shared, float start, float length) {
    SourceFile* opened = UseSharedSourceFile(shared);
    if (opened == nullptr) return 0.0f;
    SourceFile& source = *opened;
    std::int64_t first = 0;
    std::int64_t count = 0;
    RegionFrames(source, start, length, first, count);
    const int channels = source.info.channels;
    std::int64_t index = 0;
    std::int64_t loudestIndex = 0;
    float loudest = -1.0f;
    ReadFrameBlocks(source, first, count, [&](const float* frames, int frameCount) {
        if (channels == 1) {
            // A frame's sum is its one magnitude. The block's loudest is found first, in lanes (a
            // largest value is the same whatever the order; a NaN never counts), and only a block
            // that beats the loudest so far is searched for its first frame at that level.
            constexpr int kLanes = 8;
            float lanes[kLanes];
            std::fill(std::begin(lanes), std::end(lanes), -1.0f);
            int i = 0;
            for (; i + kLanes <= frameCount; i += kLanes) {
                for (int j = 0; j < kLanes; ++j) {
                    const float v = std::fabs(frames[i + j]);
                    lanes[j] = v > lanes[j] ? v : lanes[j];
                }
            }
            float blockLoudest = -1.0f;
            for (; i < frameCount; ++i) {
                const float v = std::fabs(frames[i]);
                blockLoudest = v > blockLoudest ? v : blockLoudest;
            }
            for (const float lane : lanes) blockLoudest = lane > blockLoudest ? lane : blockLoudest;
            if (blockLoudest > loudest) {
                int at = 0;
                while (!(std::fabs(frames[at]) == blockLoudest)) ++at;
                loudest = blockLoudest;
                loudestIndex = index + at;
            }
            index += frameCount;
            return;
        }
        for (int i = 0; i < frameCount; ++i, ++index) {
            const float* frame = frames + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += std::fabs(frame[c]);
            if (sum > loudest) {
                loudest = sum;
                loudestIndex = index;
            }
        }
    });
    return static_cast<float>(loudestIndex) / static_cast<float>(source.info.samplerate);
}

float FindOnsetOffset(SharedSourceFile& shared, float start, float length) {
    SourceFile* opened = UseSharedSourceFile(shared);
    if (opened == nullptr) return 0.0f;
    SourceFile& source = *opened;
    std::int64_t first = 0;
    std::int64_t count = 0;
    RegionFrames(source, start, length, first, count);
    if (count <= 0) return 0.0f;
    const int rate = source.info.samplerate;
    const std::int64_t window = std::max(32, rate / 500);
    const std::int64_t windowCount = count / window;
    if (windowCount < 2) return FindPeakOffset(shared, start, length);
    const BlockEnergies energies = ReadBlockEnergies(source, first, windowCount * window, window);
    std::vector<float> levels(static_cast<std::size_t>(windowCount));
    for (std::int64_t i = 0; i < windowCount; ++i) {
        levels[static_cast<std::size_t>(i)] = BlocksRms(energies, i, i + 1);
    }
    const float loudest = Loudest(levels);
    if (loudest < 1e-6f) return 0.0f;
    const std::int64_t onset = std::max<std::int64_t>(0, FirstAtLeast(levels, 0, 0.2f * loudest));
    return static_cast<float>(onset * window) / static_cast<float>(rate);
}

float ChooseFadeIn(SharedSourceFile& shared, float start, float length) {
    if (length <= 0.01f) return 0.005f;
    SourceFile* opened = UseSharedSourceFile(shared);
    if (opened == nullptr) return 0.02f;
    SourceFile& source = *opened;
    std::int64_t first = 0;
    std::int64_t count = 0;
    RegionFrames(source, start, std::min(length, 2.0f), first, count);
    const int rate = source.info.samplerate;
    const std::int64_t hop = std::max(1, rate / 200);
    const BlockEnergies energies = ReadBlockEnergies(source, first, count, hop);
    if (energies.framesRead <= 0) return 0.02f;
    const std::int64_t windowCount = std::min(energies.framesRead / hop + 1, kFadeWindowLimit);
    const std::vector<float> levels = FadeWindowLevels(energies, windowCount);
    const float loudest = Loudest(levels);
    if (loudest < 1e-6f) return 0.02f;

    const std::int64_t onsetIndex = std::max<std::int64_t>(0, FirstAtLeast(levels, 0, 0.15f * loudest));
    std::int64_t riseIndex = FirstAtLeast(levels, onsetIndex, 0.8f * loudest);
    if (riseIndex < 0) riseIndex = onsetIndex;
    const float hopSeconds = static_cast<float>(hop) / static_cast<float>(rate);
    const float onset = static_cast<float>(onsetIndex) * hopSeconds;
    const float rise = static_cast<float>(riseIndex - onsetIndex) * hopSeconds;
    if (onset < 0.01f && rise < 0.03f) return std::min(0.06f, std::max(0.008f, 0.7f * rise));  // sharp start
    const float wanted = onset + 0.4f * rise;
    const float fade = wanted < 0.03f ? 0.03f : std::min(std::max(0.45f * length, 0.03f), wanted);
    return std::min(2.0f, fade);
}

float ChooseFadeOut(SharedSourceFile& shared, float start, float length, float syncOffset) {
    const float tail = length - syncOffset;
    if (tail < 0.02f) {
        UseSharedSourceFile(shared);
        return shared.opened ? 0.01f : 0.05f;
    }
    SourceFile* opened = UseSharedSourceFile(shared);
    if (opened == nullptr) return 0.05f;
    SourceFile& source = *opened;
    std::int64_t first = 0;
    std::int64_t tailFrames = 0;
    RegionFrames(source, start + syncOffset, tail, first, tailFrames);
    if (tailFrames <= 0) return 0.05f;
    const int rate = source.info.samplerate;
    const std::int64_t hop = std::max(1, rate / 200);
    const std::int64_t windowCount = std::min(tailFrames / hop + 1, kFadeWindowLimit);
    const BlockEnergies energies = ReadBlockEnergies(source, first, std::min(hop * kFadeWindowLimit, tailFrames), hop);
    if (energies.framesRead <= 0) return 0.05f;
    const std::vector<float> levels = FadeWindowLevels(energies, windowCount);
    const float loudest = Loudest(levels);
    if (loudest < 1e-6f) return 0.01f;

    std::int64_t lastLoud = windowCount - 1;
    for (std::int64_t i = windowCount - 1; i >= 0; --i) {
        if (levels[static_cast<std::size_t>(i)] >= 0.1f * loudest) {
            lastLoud = i;
            break;
        }
    }
    const float endRatio = levels.back() / loudest;
    float wanted = 0.0f;
    if (endRatio < 0.05f) {  // died away before the end
        const float hopSeconds = static_cast<float>(hop) / static_cast<float>(rate);
        const float quietTail = tail - static_cast<float>(lastLoud + 1) * hopSeconds;
        wanted = std::max(0.025f, 0.7f * quietTail + 0.02f);
    } else if (endRatio < 0.2f) {
        wanted = std::max(0.5f * tail, 0.06f);
    } else {  // still loud at the end
        wanted = std::max(0.7f * tail, 0.1f);
    }
    return std::max(0.02f, std::min(3.0f, std::min(0.85f * tail, wanted)));
}

float FindPeakOffset(const LibraryFile& file, float start, float length) {
    SharedSourceFile source{file.path};
    return FindPeakOffset(source, start, length);
}

float FindOnsetOffset(const LibraryFile& file, float start, float length) {
    SharedSourceFile source{file.path};
    return FindOnsetOffset(source, start, length);
}

float ChooseFadeIn(const LibraryFile& file, float start, float length) {
    SharedSourceFile source{file.path};
    return ChooseFadeIn(source, start, length);
}

float ChooseFadeOut(const LibraryFile& file, float start, float length, float syncOffset) {
    SharedSourceFile source{file.path};
    return ChooseFadeOut(source, start, length, syncOffset);
}
