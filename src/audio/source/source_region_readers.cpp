/*
 * Reads one stretch of a file, handles included, and delivers it as mono, as left and right, or as
 * one buffer per file channel. Each reader opens the file, lets ReadHandleSpan choose the frames
 * and feed interleaved blocks to a sink that shapes them, then resamples the collected buffers.
 * The offset is worked out last, at the output rate, from the start second that the span reported.
 * The path-taking readers turn an allocation failure into false with empty buffers.
 */
#include "audio/source/source_region_readers.h"

#include <climits>
#include <cmath>
#include <new>

#include "audio/dsp/dsp_resample.h"

namespace {

// NaN and infinity have to be stopped here, because converting either to an integer frame number
// is undefined in C++.
bool FiniteRegion(const SourceRegionRequest& region) {
    return std::isfinite(region.start) && std::isfinite(region.length) && std::isfinite(region.preHandle) &&
           std::isfinite(region.postHandle);
}

// Reads the handle span, handing blocks of interleaved frames to `sink`. `startSeconds` is where the
// span starts. False when there is nothing to read or nothing came back.
template <class Sink>
bool ReadHandleSpan(SourceFile& file, const SourceRegionRequest& region, float& startSeconds, Sink&& sink) {
    if (!FiniteRegion(region)) return false;
    std::int64_t first = 0, count = 0;
    ChooseHandleSpan(file.info.samplerate, file.info.frames, region.start, region.length, region.preHandle,
                     region.postHandle, first, count, startSeconds);
    // Caps the span so that the number of frames per channel still fits the int lengths used by
    // the resampler.
    count = std::min<std::int64_t>(count, INT_MAX);
    if (count <= 0) return false;
    const std::int64_t read = ReadFrameBlocks(file, first, count, sink);
    // The handle is released as soon as the samples are in memory, so an open file serves one
    // read; a second read needs a new open.
    file.handle.reset();
    // A read that stops early still succeeds with the frames it got.
    return read > 0;
}

// Output frames before the region's start: the region's first frame less the span's, each taken
// as the frames are (rate * seconds, truncated). Truncating rate * (regionStart - startSeconds)
// instead loses a frame whenever the float difference lands just under a whole frame.
int OffsetFrames(int outputRate, float regionStart, float startSeconds) {
    // At 48000, a region start of 2.0 s and a span start of 1.5 s give 96000 - 72000 = 24000
    // frames of pre-handle.
    const std::int64_t offset = SecondsToFrames(outputRate, regionStart) - SecondsToFrames(outputRate, startSeconds);
    // The clamp comes before the narrowing, so an extreme difference cannot wrap around in the
    // int.
    return static_cast<int>(std::clamp<std::int64_t>(offset, -(INT_MAX / 2), INT_MAX / 2));
}

int OutputRate(int fileRate, int targetRate) {
    return fileRate == targetRate ? fileRate : targetRate;
}

}  // namespace

void ResampleLinearToRate(std::vector<float>& samples, int fileRate, int targetRate) {
    if (fileRate == targetRate) return;
    // Worked in double so that samples times rate cannot overflow: 44100 samples going from 44100
    // to 48000 give 48000, with a read step of 0.91875.
    const double length = std::floor(static_cast<double>(samples.size()) * targetRate / fileRate);
    // Written as a negated comparison so that NaN, which 0 samples at a file rate of 0 would give,
    // also ends in an empty buffer. Three samples from 48000 to 8000 make 0.5, floored to 0, and
    // are dropped too.
    if (!(length > 0.0) || length > static_cast<double>(INT_MAX)) {
        samples.clear();
        return;
    }
    ResampleLinear(ResampleRequest{static_cast<int>(length), static_cast<double>(fileRate) / targetRate}, samples);
}

bool ReadSourceRegionFromFile(SourceFile& file, const SourceRegionRequest& region,
                              std::vector<std::vector<float>>& outChannels, int& outOffset) {
    const int channels = file.info.channels;
    const int fileRate = file.info.samplerate;
    // Sized before the read, because the sink appends to one existing vector per channel.
    outChannels.assign(static_cast<std::size_t>(channels), {});
    float startSeconds = 0.0f;
    const bool read = ReadHandleSpan(file, region, startSeconds, [&](const float* block, int frames) {
        AppendDeinterleaved(block, frames, channels, outChannels);
    });
    if (!read) return false;
    for (std::vector<float>& channel : outChannels) ResampleLinearToRate(channel, fileRate, region.targetRate);
    outOffset = OffsetFrames(OutputRate(fileRate, region.targetRate), region.start, startSeconds);
    // The resampler can empty a very short read, so the result is tested again here. The channels
    // grow and shrink together, which makes the first one stand for the rest.
    return !outChannels.empty() && !outChannels[0].empty();
}

bool ReadSourceRegion(const std::string& path, const SourceRegionRequest& region,
                      std::vector<std::vector<float>>& outChannels, int& outOffset, int& outChannelCount) {
    try {
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        // Set before the read, so the caller learns the channel count even when the region itself
        // yields nothing.
        outChannelCount = file.info.channels;
        return ReadSourceRegionFromFile(file, region, outChannels, outOffset);
    } catch (const std::bad_alloc&) {
        // Frees the partly filled channels, so a request too large for memory fails like an
        // unreadable one.
        outChannels.clear();
        return false;
    }
}

bool ReadSourceRegionMono(const std::string& path, const SourceRegionRequest& region, std::vector<float>& out,
                          int& outOffset) {
    try {
        out.clear();
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        const int channels = file.info.channels;
        const int fileRate = file.info.samplerate;
        float startSeconds = 0.0f;
        // Folding block by block keeps just one channel in memory, however many the file has.
        if (!ReadHandleSpan(file, region, startSeconds,
                            [&](const float* block, int frames) { AppendChannelAverage(block, frames, channels, out); })) {
            return false;
        }
        ResampleLinearToRate(out, fileRate, region.targetRate);
        outOffset = OffsetFrames(OutputRate(fileRate, region.targetRate), region.start, startSeconds);
        return !out.empty();
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

bool ReadSourceRegionStereo(const std::string& path, const SourceRegionRequest& region, std::vector<float>& outLeft,
                            std::vector<float>& outRight, int& outOffset, bool& outIsStereo) {
    try {
        outLeft.clear();
        outRight.clear();
        SourceFile file;
        if (!OpenSourceFile(path, file)) return false;
        const int channels = file.info.channels;
        const int fileRate = file.info.samplerate;
        // Must be settled before the read, since the sink below looks at it for each block.
        outIsStereo = channels > 1;
        float startSeconds = 0.0f;
        const bool read = ReadHandleSpan(file, region, startSeconds, [&](const float* block, int frames) {
                if (!outIsStereo) {
                    AppendChannelAverage(block, frames, channels, outLeft);
                    return;
                }
                for (int i = 0; i < frames; ++i) {
                    // Steps by the full frame width, so in a 6-channel block frame 2 starts at
                    // sample 12 and its channels 0 and 1 are samples 12 and 13.
                    const float* f = block + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
                    outLeft.push_back(f[0]);
                    outRight.push_back(f[1]);
                }
            });
        if (!read) return false;
        ResampleLinearToRate(outLeft, fileRate, region.targetRate);
        // For a mono file this buffer is empty and stays so.
        ResampleLinearToRate(outRight, fileRate, region.targetRate);
        outOffset = OffsetFrames(OutputRate(fileRate, region.targetRate), region.start, startSeconds);
        return !outLeft.empty();
    } catch (const std::bad_alloc&) {
        outLeft.clear();
        outRight.clear();
        return false;
    }
}
