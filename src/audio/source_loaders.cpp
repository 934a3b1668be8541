/*
 * Loads multichannel audio with its channels kept apart, together with the role of each channel.
 * All three loaders open the file, resolve the roles while the handle is still open, and refuse
 * layouts they cannot serve. LoadSourceResampled then goes through the windowed sinc,
 * LoadClipSourceResampled hands its open file to the region reader, and LoadTrackClipSource
 * resamples linearly and lets ReplayChunks assemble each channel. FillChunkSourceFramesUsed
 * repeats the position arithmetic of ReplayChunks without touching samples, so the two have to
 * change together.
 */
#include "audio/source_loaders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>

#include "audio/channel_roles.h"
#include "audio/dsp_resample.h"
#include "audio/render_preferences.h"
#include "audio/source_file.h"
#include "audio/source_region_readers.h"
#include "library/channel_interpret_map.h"

namespace {

constexpr int kMaxLayoutChannels = 12;

bool LoadResampledFromFile(SourceFile& file, const ChannelRoles& roles, float start, float length, int targetRate,
                           std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles,
                           bool* outAmbiX) {
    const int channels = file.info.channels;
    const int fileRate = file.info.samplerate;
    // Ambisonic audio is accepted just from callers that pass `outAmbiX`, because the empty role
    // list could not tell them what they received.
    const bool ambisonic = outAmbiX != nullptr && roles.ambisonic && channels == 4;
    if (!ambisonic && (channels < 3 || roles.discrete || channels > kMaxLayoutChannels || roles.ambisonic ||
                       !roles.hasLayout)) {
        return false;
    }
    std::int64_t first = 0, count = 0;
    ChooseCappedSpan(fileRate, file.info.frames, start, length, first, count);
    // Keeps the frame count within the int length that the resample request takes.
    count = std::min<std::int64_t>(count, INT_MAX);
    if (count <= 0) return false;
    outChannels.assign(static_cast<std::size_t>(channels), {});
    // Reserving the whole span up front avoids repeated regrowth of several large buffers during
    // the read.
    for (std::vector<float>& channel : outChannels) channel.reserve(static_cast<std::size_t>(count));
    const std::int64_t read = ReadFrameBlocks(file, first, count, [&](const float* block, int frames) {
        AppendDeinterleaved(block, frames, channels, outChannels);
    });
    file.handle.reset();
    if (read <= 0) return false;

    if (fileRate != targetRate) {
        // Rounds to the nearest frame, where ResampleLinearToRate rounds down: 100 frames from
        // 44100 to 48000 are 108.84, so 109 here and 108 there. The count starts from the frames
        // really read, not those asked for.
        const double resampled = std::floor(static_cast<double>(read) * targetRate / fileRate + 0.5);
        // Too short a result keeps the file rate rather than losing the audio.
        if (resampled > 0.0 && resampled <= static_cast<double>(INT_MAX)) {
            // The second value is the step through the source per output frame, 44100 / 48000 =
            // 0.91875 in the same case.
            const ResampleRequest request{static_cast<int>(resampled), static_cast<double>(fileRate) / targetRate};
            for (std::vector<float>& channel : outChannels) ResampleSinc(request, channel);
        }
    }
    if (ambisonic) {
        outRoles.clear();
        *outAmbiX = true;
    } else {
        outRoles = roles.roles;
    }
    return true;
}

// Replays the chunk list into `out`; writes outside the output and reads outside the source are skipped.
void ReplayChunks(std::span<const FillChunk> chunks, const std::vector<float>& source, std::vector<float>& out) {
    // Example: chunk s=0, l=100, x=0 fills output 0..99 and leaves w at 100. Chunk s=500, l=80,
    // x=20 then blends source 500..519 into output 80..99, copies source 520..579 to output
    // 100..159 and leaves w at 160.
    const std::int64_t sourceLength = static_cast<std::int64_t>(source.size());
    const std::int64_t outLength = static_cast<std::int64_t>(out.size());
    const auto inSource = [&](std::int64_t i) { return i >= 0 && i < sourceLength; };
    const auto inOutput = [&](std::int64_t i) { return i >= 0 && i < outLength; };
    // The output frame just after what has been laid down so far; it advances even when samples
    // are skipped, so later chunks keep their places.
    std::int64_t w = 0;
    for (const FillChunk& chunk : chunks) {
        const std::int64_t s = chunk.s, n = chunk.l, f = chunk.x;
        for (std::int64_t k = 0; k < f; ++k) {
            // The fade lies over the last f frames already written, so chunks must be replayed in
            // list order.
            const std::int64_t o = w - f + k, r = s + k;
            if (!inOutput(o) || !inSource(r)) continue;
            // The angle runs from 0 towards a quarter turn: the first frame is wholly the old
            // signal, and the squares of the two gains always sum to 1.
            const double a = static_cast<double>(k) / static_cast<double>(f) * (std::numbers::pi / 2.0);
            out[static_cast<std::size_t>(o)] = static_cast<float>(std::sin(a) * source[static_cast<std::size_t>(r)] +
                                                                  std::cos(a) * out[static_cast<std::size_t>(o)]);
        }
        // Continues after the faded frames; the max keeps a negative x from producing a negative
        // k.
        for (std::int64_t k = std::max<std::int64_t>(f, 0); k < n; ++k) {
            const std::int64_t o = w + (k - f), r = s + k;
            if (inOutput(o) && inSource(r)) out[static_cast<std::size_t>(o)] = source[static_cast<std::size_t>(r)];
        }
        // The overlap adds no new output, so a chunk moves the position by its length less its
        // crossfade.
        w += n - f;
    }
}

}  // namespace

// Source frame s + k lands on output frame w - x + k, so only chunk parts inside the output count.
std::int64_t FillChunkSourceFramesUsed(std::span<const FillChunk> chunks, std::int64_t outputLength) {
    // With the chunks 0/100/0 and 500/80/20 (s/l/x) and an output of 120 frames, the first uses
    // source up to 100. The second starts at output 80, so 40 of its frames fit and the answer is
    // 500 + 40 = 540.
    std::int64_t used = 0;
    std::int64_t w = 0;
    for (const FillChunk& chunk : chunks) {
        const std::int64_t origin = w - chunk.x;
        // The first k that lands at output 0 or later; it decides whether a chunk has any visible
        // part.
        const std::int64_t from = std::max<std::int64_t>(0, -origin);
        // The crossfade alone reads x frames, even past a (malformed) chunk length.
        const std::int64_t to = std::min<std::int64_t>(std::max(chunk.l, chunk.x), outputLength - origin);
        // Chunks may jump about in the source, so the furthest end counts, not that of the last
        // chunk.
        if (from < to) used = std::max<std::int64_t>(used, std::int64_t{chunk.s} + to);
        w += std::int64_t{chunk.l} - chunk.x;
    }
    return used;
}

bool LoadSourceResampled(const std::string& path, float start, float length, int targetRate,
                         std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles,
                         bool* outAmbiX) {
    // Cleared first, so that each failing path below leaves the flag false.
    if (outAmbiX != nullptr) *outAmbiX = false;
    if (!std::isfinite(start) || !std::isfinite(length)) return false;
    try {
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        // The roles need the open handle, which LoadResampledFromFile closes after its read.
        const ChannelRoles roles =
            ResolveChannelRoles(file.handle.get(), file.info.channels,
                                channelOrderFallback.load(std::memory_order_relaxed), GetFileChannelInterpret(path));
        return LoadResampledFromFile(file, roles, start, length, targetRate, outChannels, outRoles, outAmbiX);
    } catch (const std::bad_alloc&) {
        outChannels.clear();
        return false;
    }
}

bool LoadClipSourceResampled(const std::string& path, float sourceOffset, float sourceDuration, int targetRate,
                             int channelOrder, std::vector<std::vector<float>>& outChannels,
                             std::vector<int>& outRoles) {
    try {
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        const int channels = file.info.channels;
        const ChannelRoles roles =
            ResolveChannelRoles(file.handle.get(), channels, channelOrder, GetFileChannelInterpret(path));
        // Handed out before the checks, so the roles are set even when the layout is then refused.
        outRoles = roles.roles;
        const bool ambisonic = roles.ambisonic && channels == 4;
        if (!ambisonic && !roles.hasLayout) return false;
        // Needed by the reader's signature but not passed on: both handles are 0, so no pre-handle
        // is asked for.
        int offset = 0;
        // One open serves both the roles and the read, so the channel counts always agree.
        return ReadSourceRegionFromFile(file, sourceOffset, sourceDuration, 0.0f, 0.0f, targetRate, outChannels,
                                        offset);
    } catch (const std::bad_alloc&) {
        outChannels.clear();
        return false;
    }
}

bool LoadTrackClipSource(const std::string& path, float duration, std::span<const FillChunk> chunks,
                         int targetRate, int channelOrder, std::vector<std::vector<float>>& outChannels,
                         std::vector<int>& outRoles) {
    try {
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        const int channels = file.info.channels;
        const int fileRate = file.info.samplerate;
        const ChannelRoles roles =
            ResolveChannelRoles(file.handle.get(), channels, channelOrder, GetFileChannelInterpret(path));
        if (!roles.hasLayout) return false;
        const double outputFrames = static_cast<double>(targetRate) * duration;
        // The negated test also turns away a NaN duration, and the upper limit is checked before
        // the cast, which would be undefined for a value out of range.
        if (targetRate < 1 || !(outputFrames >= 1.0) || outputFrames > static_cast<double>(INT_MAX)) return false;
        const std::int64_t outputLength = static_cast<std::int64_t>(outputFrames);

        // Read from the file's start only as far as the chunks reach (at least one frame, so that an
        // unreadable file still fails), plus the neighbours that linear interpolation takes.
        const std::int64_t used = std::max<std::int64_t>(1, FillChunkSourceFramesUsed(chunks, outputLength));
        std::int64_t endFrame = used;
        if (fileRate != targetRate) {
            // For 540 frames at 48000 from a 44100 file: 496.125, rounded up to 497, plus 2 makes
            // 499. Resampled, these give 543 frames, enough for the 540 that the chunks use.
            endFrame = static_cast<std::int64_t>(
                           std::ceil(static_cast<double>(used) * fileRate / targetRate)) + 2;
        }
        // Chunks may point past the end of the file; ReplayChunks skips those reads.
        endFrame = std::min({endFrame, static_cast<std::int64_t>(file.info.frames), std::int64_t{INT_MAX}});
        std::vector<std::vector<float>> source(static_cast<std::size_t>(channels));
        const std::int64_t read = ReadFrameBlocks(file, 0, endFrame, [&](const float* block, int frames) {
            AppendDeinterleaved(block, frames, channels, source);
        });
        file.handle.reset();
        if (read <= 0) return false;
        // Has to come before the replay, because chunk positions count frames at the target rate.
        for (std::vector<float>& channel : source) ResampleLinearToRate(channel, fileRate, targetRate);
        if (source[0].empty()) return false;

        // Starts as silence, which remains wherever no chunk writes; an empty chunk list therefore
        // gives a silent clip of full length.
        outChannels.assign(static_cast<std::size_t>(channels),
                           std::vector<float>(static_cast<std::size_t>(outputLength), 0.0f));
        // Each channel replays the same list, which keeps the channels aligned with one another.
        for (int c = 0; c < channels; ++c) {
            ReplayChunks(chunks, source[static_cast<std::size_t>(c)], outChannels[static_cast<std::size_t>(c)]);
        }
        // Set on success alone, unlike in LoadClipSourceResampled.
        outRoles = roles.roles;
        return true;
    } catch (const std::bad_alloc&) {
        outChannels.clear();
        return false;
    }
}
