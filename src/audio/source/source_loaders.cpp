/*
 * Loads sources with their channels kept apart, for material with a speaker layout or four-channel
 * ambisonics. Each loader opens the file, resolves channel roles from the open handle, refuses
 * channel sets it does not handle, and then reads through that same handle. One brings a capped
 * region to the target rate, one passes the region without handles to the region reader, and one
 * replays fill chunks over a source read only as far as they reach. Running out of memory is
 * reported as failure with no channels.
 */
#include "audio/source/source_loaders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

#include "audio/dsp/dsp_resample.h"
#include "audio/source/channel_roles.h"
#include "audio/source/fill_chunk_replay.h"
#include "audio/source/source_file.h"
#include "audio/source/source_region_readers.h"

namespace {

constexpr int kMaxLayoutChannels = 12;

// Expects a file that is already open with its roles resolved, and closes it once read. The caller
// has set outAmbiX to false, so only the successful ambisonic path changes it.
bool LoadResampledFromFile(SourceFile& file, const ChannelRoles& roles, const SourceRegionRequest& region,
                           std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles, bool* outAmbiX) {
    const int targetRate = region.targetRate;
    const int channels = file.info.channels;
    const int fileRate = file.info.samplerate;
    // A caller that passes no flag could not be told that the channels are ambisonic, so such
    // files are refused for it.
    const bool ambisonic = outAmbiX != nullptr && roles.ambisonic && channels == 4;
    // Otherwise 3 to 12 channels with a known layout are required. Mono, stereo and discrete files
    // return false, with the output channels untouched.
    if (!ambisonic && (channels < 3 || roles.discrete || channels > kMaxLayoutChannels || roles.ambisonic ||
                       !roles.hasLayout)) {
        return false;
    }
    std::int64_t first = 0, count = 0;
    ChooseCappedSpan(fileRate, file.info.frames, region.start, region.length, first, count);
    count = std::min<std::int64_t>(count, INT_MAX);
    if (count <= 0) return false;
    // Drops whatever the caller had in the vectors, since the reader appends and only ever adds
    // channels.
    outChannels.assign(static_cast<std::size_t>(channels), {});
    for (std::vector<float>& channel : outChannels) channel.reserve(static_cast<std::size_t>(count));
    const std::int64_t read = ReadFrameBlocks(file, first, count, [&](const float* block, int frames) {
        AppendDeinterleaved(block, frames, channels, outChannels);
    });
    file.handle.reset();
    if (read <= 0) return false;

    if (fileRate != targetRate) {
        // Rounds to the nearest frame: 3 frames from 96000 to 44100 Hz are 1.378 and give 1, while
        // a single frame gives 0 and stays as it is.
        const double resampled = std::floor(static_cast<double>(read) * targetRate / fileRate + 0.5);
        // Too short a result keeps the file rate rather than losing the audio.
        if (resampled > 0.0 && resampled <= static_cast<double>(INT_MAX)) {
            const ResampleRequest request{static_cast<int>(resampled), static_cast<double>(fileRate) / targetRate};
            // One request for all channels keeps their lengths equal.
            for (std::vector<float>& channel : outChannels) ResampleSinc(request, channel);
        }
    }
    if (ambisonic) {
        // Ambisonic channels are not speakers, so they carry no roles.
        outRoles.clear();
        *outAmbiX = true;
    } else {
        outRoles = roles.roles;
    }
    return true;
}

}  // namespace

// Source frame s + k lands on output frame w - x + k, so only chunk parts inside the output count.
std::int64_t FillChunkSourceFramesUsed(std::span<const FillChunk> chunks, std::int64_t outputLength) {
    std::int64_t used = 0;
    // Output position where the chunks so far end; the next one starts its crossfade before it.
    std::int64_t w = 0;
    for (const FillChunk& chunk : chunks) {
        // Output frame of the chunk's first source frame. Take chunks of start 0, length 1000, no
        // crossfade, then start 5000, length 800, crossfade 100, and an output of 1500. The second
        // has origin 900, so only 600 of its frames fit and the result is 5600.
        const std::int64_t origin = w - chunk.crossfade;
        // A negative origin, as when the first chunk has a crossfade, puts the chunk's first
        // frames before the output, where they don't count.
        const std::int64_t from = std::max<std::int64_t>(0, -origin);
        // The crossfade alone reads x frames, even past a (malformed) chunk length.
        const std::int64_t to = std::min<std::int64_t>(std::max(chunk.length, chunk.crossfade), outputLength - origin);
        // Chunks may jump about in the source, so the furthest end is kept, not the last one.
        if (from < to) used = std::max<std::int64_t>(used, std::int64_t{chunk.start} + to);
        w += std::int64_t{chunk.length} - chunk.crossfade;
    }
    return used;
}

bool LoadSourceResampled(const std::string& path, const SourceRegionRequest& region,
                         std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles, bool* outAmbiX) {
    if (outAmbiX != nullptr) *outAmbiX = false;
    // Checked before opening, so a NaN or infinite region costs no file access.
    if (!std::isfinite(region.start) || !std::isfinite(region.length)) return false;
    try {
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        const ChannelRoles roles =
            ResolveChannelRoles(file.handle.get(), file.info.channels, region.channelOrder, region.interpret);
        return LoadResampledFromFile(file, roles, region, outChannels, outRoles, outAmbiX);
    } catch (const std::bad_alloc&) {
        outChannels.clear();
        return false;
    }
}

bool LoadClipSourceResampled(const std::string& path, const SourceRegionRequest& region,
                             std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles,
                             bool* outAmbiX) {
    if (outAmbiX != nullptr) *outAmbiX = false;
    try {
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        const int channels = file.info.channels;
        const ChannelRoles roles =
            ResolveChannelRoles(file.handle.get(), channels, region.channelOrder, region.interpret);
        // Filled before the layout check, so the roles may be set even when the call returns
        // false.
        outRoles = roles.roles;
        const bool ambisonic = roles.ambisonic && channels == 4;
        // Ambisonic material with other than four channels passes only if it also has a layout.
        if (!ambisonic && !roles.hasLayout) return false;
        if (outAmbiX != nullptr) *outAmbiX = ambisonic;
        int offset = 0;
        // One open serves both the roles and the read, so the channel counts always agree.
        SourceRegionRequest withoutHandles = region;
        // Works on a copy, so the caller's region keeps its handles. The offset the reader reports
        // is not passed on.
        withoutHandles.preHandle = withoutHandles.postHandle = 0.0f;
        return ReadSourceRegionFromFile(file, withoutHandles, outChannels, offset);
    } catch (const std::bad_alloc&) {
        outChannels.clear();
        return false;
    }
}

bool LoadTrackClipSource(const std::string& path, const SourceRegionRequest& region, std::span<const FillChunk> chunks,
                         std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles) {
    try {
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        const int channels = file.info.channels;
        const int fileRate = file.info.samplerate;
        const int targetRate = region.targetRate;
        const ChannelRoles roles =
            ResolveChannelRoles(file.handle.get(), channels, region.channelOrder, region.interpret);
        if (!roles.hasLayout) return false;
        const double outputFrames = static_cast<double>(targetRate) * region.length;
        // Written as a negated comparison so that a NaN length fails too. The limit keeps the
        // output length within int, about 44739 seconds at 48 kHz.
        if (targetRate < 1 || !(outputFrames >= 1.0) || outputFrames > static_cast<double>(INT_MAX)) return false;
        const std::int64_t outputLength = static_cast<std::int64_t>(outputFrames);

        // Read from the region's first frame (the cached loader's rule) only as far as the chunks reach
        // (at least one frame, so that an unreadable file still fails), plus the neighbours that linear
        // interpolation takes.
        std::int64_t first = 0, ignored = 0;
        // Only the first frame is wanted, so the length is 0 and the 600-second cap does not apply
        // to this read. A NaN or infinite start ends up at frame 0.
        ChooseCappedSpan(fileRate, file.info.frames, region.start, 0.0f, first, ignored);
        const std::int64_t used = std::max<std::int64_t>(1, FillChunkSourceFramesUsed(chunks, outputLength));
        std::int64_t count = used;
        if (fileRate != targetRate) {
            // Converts from target-rate to file-rate frames: 1000 at 48000 Hz from a 44100 Hz file
            // are 918.75, rounded up to 919, plus 2 is 921.
            count = static_cast<std::int64_t>(std::ceil(static_cast<double>(used) * fileRate / targetRate)) + 2;
        }
        // The first frame lies inside the file, so at least one frame is left to read.
        count = std::min({count, static_cast<std::int64_t>(file.info.frames) - first, std::int64_t{INT_MAX}});
        std::vector<std::vector<float>> source(static_cast<std::size_t>(channels));
        const std::int64_t read = ReadFrameBlocks(file, first, count, [&](const float* block, int frames) {
            AppendDeinterleaved(block, frames, channels, source);
        });
        file.handle.reset();
        if (read <= 0) return false;
        // Chunk positions count frames at the target rate, so the source has to be brought to it
        // before the replay.
        for (std::vector<float>& channel : source) ResampleLinearToRate(channel, fileRate, targetRate);
        if (source[0].empty()) return false;

        // Starts as silence, so output frames the replay does not write stay zero. Until here the
        // caller's outputs are untouched by any failed check or read.
        outChannels.assign(static_cast<std::size_t>(channels),
                           std::vector<float>(static_cast<std::size_t>(outputLength), 0.0f));
        for (int c = 0; c < channels; ++c) {
            // Each channel replays the same chunks, which keeps the channels aligned.
            ReplayFillChunks(chunks, source[static_cast<std::size_t>(c)], outChannels[static_cast<std::size_t>(c)]);
        }
        outRoles = roles.roles;
        return true;
    } catch (const std::bad_alloc&) {
        outChannels.clear();
        return false;
    }
}
