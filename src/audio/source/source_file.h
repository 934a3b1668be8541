#pragma once
// Opening a source file read-only and reading frames from it in blocks, shared by the source loaders.

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/source/sndfile_open.h"

struct SourceFile {
    // What the handle reads through when it was opened from bytes read ahead; declared first, so
    // that it outlives the handle.
    std::unique_ptr<ReadAheadFile, ReadAheadCloser> readAhead;
    std::unique_ptr<SNDFILE, SndFileCloser> handle;
    SF_INFO info{};
    std::string path;
    // Every frame the file decodes to from its start, once a shared file holds them (see
    // SharedSourceFile); reads are then served from here, in the blocks the handle would give.
    std::vector<float> heldFrames;
    bool framesHeld = false;
};

// Longest span that the cached and the multichannel loaders decode at once.
inline constexpr int kSourceMaxSeconds = 600;

// Opens for reading; false (and nothing held) when the file does not open or reports no frames, no
// channels or a rate below 1. `opened`, when given, tells whether libsndfile opened it at all.
bool OpenSourceFile(const std::string& path, SourceFile& out, bool* opened = nullptr);

// One file that several reads in a row share instead of each opening it: opened on first use, and
// before every later use put back where a fresh open leaves it. A file of plain samples is decoded
// whole on first use when it is short (holdFrames), and every read is then served from memory: a
// plain sample decodes the same wherever a read starts. A longer one is rewound; any other is opened
// again, since a decoder after a seek need not read as it does after an open.
// Used by one thread at a time.
struct SharedSourceFile {
    std::string path{};
    SourceFile file{};
    bool tried = false;   // the open was tried
    bool opened = false;  // libsndfile opened it (it may still have been refused, see OpenSourceFile)
    bool used = false;    // handed out since the open
    bool holdFrames = true;
};

// Most samples a shared file decodes whole: 2^21, 44 s of mono at 48 kHz.
inline constexpr std::int64_t kHeldSamplesLimit = std::int64_t{1} << 21;

// The file as a fresh OpenSourceFile of shared.path would leave it, or null where that fails.
SourceFile* UseSharedSourceFile(SharedSourceFile& shared);

// rate * seconds in single precision, truncated toward zero and kept within +-2^62.
std::int64_t SecondsToFrames(int rate, float seconds);

// The span that the cached and multichannel loaders read: the first frame of `start` (from the
// file's start when that is not above 0 or not before the end), and at most `length` seconds, the
// rest of the file and 600 seconds. `count` is not above 0 when there is nothing to read.
void ChooseCappedSpan(int rate, std::int64_t frames, float start, float length, std::int64_t& first,
                      std::int64_t& count);

// The span that the readers with handles read: from max(regionStart - pre, 0) to
// min(regionStart + length + post, the file's end) seconds. `startSeconds` is where it starts.
void ChooseHandleSpan(int rate, std::int64_t frames, float regionStart, float regionLength, float preHandle,
                      float postHandle, std::int64_t& first, std::int64_t& count, float& startSeconds);

// Reads up to `count` frames from `first`, handing each block of interleaved frames to
// sink(const float* frames, int frameCount). Returns the frames read, or -1 when the seek fails.
template <class Sink>
std::int64_t ReadFrameBlocks(SourceFile& file, std::int64_t first, std::int64_t count, Sink&& sink) {
    if (count <= 0) return 0;
    const int channels = file.info.channels;
    const std::int64_t blockFrames =
        std::min(count, std::max<std::int64_t>(256, (std::int64_t{1} << 16) / channels));
    if (file.framesHeld) {
        // As the handle: a seek past the end fails, and a read stops where the decode stopped.
        if (first > file.info.frames) return -1;
        const std::int64_t held = static_cast<std::int64_t>(file.heldFrames.size()) / channels;
        std::int64_t at = std::max<std::int64_t>(first, 0);
        std::int64_t done = 0;
        while (done < count) {
            const std::int64_t want = std::min(blockFrames, count - done);
            const std::int64_t got = std::min(want, held - at);
            if (got <= 0) break;
            sink(static_cast<const float*>(file.heldFrames.data() + static_cast<std::size_t>(at * channels)),
                 static_cast<int>(got));
            done += got;
            at += got;
            if (got < want) break;
        }
        return done;
    }
    if (first > 0 && sf_seek(file.handle.get(), first, SEEK_SET) < 0) return -1;
    std::vector<float> block(static_cast<std::size_t>(blockFrames * channels));
    std::int64_t done = 0;
    while (done < count) {
        const sf_count_t want = static_cast<sf_count_t>(std::min(blockFrames, count - done));
        const sf_count_t got = sf_readf_float(file.handle.get(), block.data(), want);
        if (got <= 0) break;
        sink(static_cast<const float*>(block.data()), static_cast<int>(got));
        done += got;
        if (got < want) break;
    }
    return done;
}

// Appends the plain average of all channels of each interleaved frame.
void AppendChannelAverage(const float* interleaved, int frames, int channels, std::vector<float>& out);

// Splits interleaved frames onto the ends of per-channel vectors.
void AppendDeinterleaved(const float* interleaved, int frames, int channels,
                         std::vector<std::vector<float>>& outChannels);
