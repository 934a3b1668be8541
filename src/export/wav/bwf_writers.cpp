#include "export/wav/bwf_writers.h"

#include <sndfile.h>
#include <unistd.h>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include "audio/source/sndfile_open.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/export_failure.h"
#include "export/wav/export_targets.h"
#include "export/wav/ixml_chunk.h"
#include "export/wav/wav_header_rewrite.h"
#include "foundation/file_helpers.h"

// The texts and choices in which the three writers differ. Not file-local: the stream's state,
// a record of the header, points to it.
struct BwfWriterTraits {
    BwfWriterKind kind;
    const char* name;            // the log name of the writer
    const char* limitReason;
    const char* createReason;
    const char* shortReason;
    bool logsBextFailure;
};

namespace {

constexpr int64_t kMaxDataBytes = 0xFFF00000;
constexpr int kBlockFrames = 8192;

const BwfWriterTraits kClipWriter = {BwfWriterKind::Clip, "WriteBWFClipMono", "a clip exceeds the WAV 4 GB limit",
                                 "an essence file could not be created", "an essence file was cut short mid-write", true};
const BwfWriterTraits kStereoWriter = {BwfWriterKind::Stereo, "WriteBWFStereo", "a stereo file exceeds the WAV 4 GB limit",
                                   "a stereo file could not be created", "a stereo file was cut short mid-write", true};
const BwfWriterTraits kMultiWriter = {BwfWriterKind::Multi, "WriteBWFMulti", "a multichannel file exceeds the WAV 4 GB limit",
                                  "a multichannel file could not be created",
                                  "a multichannel file was cut short mid-write", false};

}  // namespace

// What an open stream holds between its blocks.
struct BwfStream::State {
    const BwfWriterTraits* writer = nullptr;
    std::string path;       // the target, named only once the file is whole
    std::string temporary;  // the file being written, beside the target
    SNDFILE* file = nullptr;
    int channels = 0;
    int64_t frames = 0;   // the frames the file is to hold
    int64_t written = 0;
    int blockFrames = 0;  // frames per write
    int filled = 0;       // frames waiting in `block`
    std::unique_ptr<float[]> block;  // interleaved
    std::unique_ptr<uint8_t[]> codes;  // the block as 24-bit codes
    SF_BROADCAST_INFO bext {};
    const std::string* ixml = nullptr;
    bool deferredIXML = false;
    bool extensible = false;
    uint32_t mask = 0;
    bool failed = false;

    // What is dropped before its finish (a failure, or an exception from the render that feeds it)
    // leaves no file behind; its target was never touched.
    ~State() {
        if (file != nullptr) sf_close(file);
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }
};

namespace {

// Fills `block` (frames x channels, interleaved) with the frames from `first`; the writer
// sanitises it afterwards.
using BlockFiller = std::function<void(int64_t first, int frames, float* block)>;

struct WriteRequest {
    const std::string* path;
    int channels;
    int64_t frames;
    int format;
    int sampleRate;
    double startSeconds;
    const char* description;
    const std::string* ixml;
    int blockFrames;  // frames per write
    const uint32_t* extensibleMask;  // the mask of a WAVEX file; null otherwise
};

void LogShortWrite(const BwfWriterTraits& writer, const std::string& path, int64_t written, int64_t total) {
    if (writer.kind == BwfWriterKind::Clip) {
        std::printf("[Export] WriteBWFClipMono: short write (%" PRId64 "/%d) - disk full? Deleting %s\n", written,
                    static_cast<int>(total), path.c_str());
    } else if (writer.kind == BwfWriterKind::Stereo) {
        std::printf("[Export] WriteBWFStereo: short write at frame %" PRId64 "/%" PRId64 " - disk full? Deleting %s\n",
                    written, total, path.c_str());
    } else {
        std::printf("[Export] WriteBWFMulti: short write - deleting %s\n", path.c_str());
    }
}

// Encodes `count` samples as little-endian 24-bit codes into `out` (3 bytes a sample). NaN and infinite samples become 0, the rest are clamped to [-1, 1]
// as SanitiseSamples does; full scale is 2^23 (as every reader divides by it), the top code
// 2^23 - 1. libsndfile's own scaling (2^23 - 1) read back by 2^23 would be off by more than half a
// step near full scale. Codes round to nearest, ties to even, under the default rounding mode: the
// conversion libsndfile made of the same scaled floats. One pass does what the clean-up, the scaling
// and libsndfile's conversion did in three.
void EncodePcm24(const float* samples, int64_t count, uint8_t* out) {
    constexpr float kFullScale = 8388608.0f, kTop = 8388607.0f;
    int64_t i = 0;
    const __m128 scale = _mm_set1_ps(kFullScale), top = _mm_set1_ps(kTop), low = _mm_set1_ps(-kFullScale);
    const __m128 finiteLimit = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    alignas(16) int32_t codes[4];
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(samples + i);
        // |x| <= FLT_MAX is false for NaN and the infinities: those become 0.
        const __m128 finite = _mm_cmple_ps(_mm_and_ps(x, absMask), finiteLimit);
        __m128 v = _mm_and_ps(_mm_mul_ps(x, scale), finite);
        v = _mm_max_ps(_mm_min_ps(v, top), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(codes), _mm_cvtps_epi32(v));
        for (int k = 0; k < 4; ++k) {
            const uint32_t code = static_cast<uint32_t>(codes[k]);
            uint8_t* at = out + 3 * (i + k);
            at[0] = static_cast<uint8_t>(code);
            at[1] = static_cast<uint8_t>(code >> 8);
            at[2] = static_cast<uint8_t>(code >> 16);
        }
    }
    for (; i < count; ++i) {
        const float x = samples[i];
        const float v = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
        const uint32_t code = static_cast<uint32_t>(_mm_cvtss_si32(_mm_set_ss(std::min(v * kFullScale, kTop))));
        uint8_t* at = out + 3 * i;
        at[0] = static_cast<uint8_t>(code);
        at[1] = static_cast<uint8_t>(code >> 8);
        at[2] = static_cast<uint8_t>(code >> 16);
    }
}

// Puts back the bext that libsndfile changed; for WAVEX also sets the mask and drops "fact", in place
// when "fact" sits just before the bext (as libsndfile writes it), else by the streamed rewrite.
// Failures leave a file libsndfile wrote whole, and are only logged.
void FinishHeader(const BwfWriterTraits& writer, const uint32_t* extensibleMask, const std::string& path,
                  const SF_BROADCAST_INFO& bext) {
    if (extensibleMask && FinishBextChunk(path, bext, extensibleMask)) return;
    if (!FinishBextChunk(path, bext)) std::printf("[Export] %s: bext finalize failed - %s\n", writer.name, path.c_str());
    if (extensibleMask && !RewriteWavHeader(path, *extensibleMask)) {
        std::printf("[Export] WriteBWFMulti: WAV finalize (mask/fact) failed - %s\n", path.c_str());
    }
}

const BwfWriterTraits& TraitsOf(BwfWriterKind kind) {
    switch (kind) {
        case BwfWriterKind::Clip: return kClipWriter;
        case BwfWriterKind::Stereo: return kStereoWriter;
        default: return kMultiWriter;
    }
}

// Opens the file of `request` for `stream`, with its bext record and iXML chunk handed over. False,
// with the reason recorded, when the frames exceed the limit or the file cannot be made.
bool OpenStream(BwfStream& stream, const BwfWriterTraits& writer, const WriteRequest& request) {
    const std::string& path = *request.path;
    if (path.empty()) return false;  // no free name: the reason is recorded
    if (!BwfFramesAccepted(request.frames, request.channels)) {
        SetExportFailureReason(writer.limitReason);
        if (writer.kind == BwfWriterKind::Clip) {
            std::printf("[Export] %s: %d frames exceeds WAV 4GB limit - %s\n", writer.name,
                        static_cast<int>(request.frames), path.c_str());
        } else {
            std::printf("[Export] %s: %" PRId64 " frames exceeds WAV 4GB limit - %s\n", writer.name, request.frames,
                        path.c_str());
        }
        return false;
    }
    auto state = std::make_unique<BwfStream::State>();
    state->writer = &writer;
    state->path = path;
    state->channels = request.channels;
    state->frames = request.frames;
    state->blockFrames = request.blockFrames;
    state->ixml = request.ixml;
    state->extensible = request.extensibleMask != nullptr;
    if (state->extensible) state->mask = *request.extensibleMask;
    try {
        const size_t samples = static_cast<size_t>(request.blockFrames) * request.channels;
        state->block.reset(new float[samples]);
        state->codes.reset(new uint8_t[3 * samples]);
    } catch (const std::bad_alloc&) {
        SetExportFailureReason(DescribeWriteFailure(path, writer.createReason));
        return false;
    }

    SF_INFO info {};
    info.samplerate = request.sampleRate;
    info.channels = request.channels;
    info.format = request.format;
    // Written whole under a temporary name beside the target, then moved to it.
    const int created = CreateUniqueTempFile(path, state->temporary);
    if (created < 0) {
        state->temporary.clear();  // a name tried, not made: not ours to remove
        SetExportFailureReason(DescribeWriteFailure(path, writer.createReason));
        return false;
    }
    ::close(created);
    int error = 0;
    state->file = OpenSndFileForWrite(state->temporary, info, error);
    if (state->file == nullptr) {
        SetExportFailureReason(DescribeWriteFailure(path, writer.createReason));
        return false;
    }

    FillBextRecord(state->bext, request.description, request.startSeconds, request.sampleRate);
    if (sf_command(state->file, SFC_SET_BROADCAST_INFO, &state->bext, sizeof(state->bext)) != SF_TRUE &&
        writer.logsBextFailure) {
        std::printf("[Export] %s: BEXT timecode failed - clip will land at 00:00:00:00 - %s\n", writer.name,
                    path.c_str());
    }
    state->deferredIXML = SetIXMLChunk(state->file, request.ixml);
    stream.state = std::move(state);
    return true;
}

// Writes the interleaved block's first `n` frames; false once a write fell short.
bool PutInterleaved(BwfStream::State& state, int n) {
    const int64_t samples = static_cast<int64_t>(n) * state.channels;
    EncodePcm24(state.block.get(), samples, state.codes.get());
    const sf_count_t bytes = sf_write_raw(state.file, state.codes.get(), 3 * samples);
    if (bytes > 0) state.written += bytes / (3 * state.channels);
    if (bytes != 3 * samples) state.failed = true;
    return !state.failed;
}

// The body every pull writer shares: true when every frame was written and the file closed.
bool WriteBwfFile(const BwfWriterTraits& writer, const WriteRequest& request, const BlockFiller& fill) {
    BwfStream stream;
    if (!OpenStream(stream, writer, request)) return false;
    BwfStream::State& state = *stream.state;
    while (state.written < state.frames) {
        const int n = static_cast<int>(std::min<int64_t>(state.blockFrames, state.frames - state.written));
        fill(state.written, n, state.block.get());
        if (!PutInterleaved(state, n)) break;
    }
    return FinishBwfStream(stream);
}

// A 24-bit stereo file written in blocks of kBlockFrames.
WriteRequest StereoRequest(const std::string& path, int64_t frames, int sampleRate, double startSeconds,
                           const char* description, const std::string* ixml) {
    return WriteRequest{.path = &path,
                        .channels = 2,
                        .frames = frames,
                        .format = SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                        .sampleRate = sampleRate,
                        .startSeconds = startSeconds,
                        .description = description,
                        .ixml = ixml,
                        .blockFrames = kBlockFrames,
                        .extensibleMask = nullptr};
}

}  // namespace

int64_t BwfFrameLimit(int channels) { return channels > 0 ? kMaxDataBytes / (3 * int64_t{channels}) : 0; }

bool BwfFramesAccepted(int64_t frames, int channels) { return frames >= 1 && frames <= BwfFrameLimit(channels); }

bool WriteBWFClipMono(const std::string& path, const float* samples, int32_t frames, int sampleRate,
                      double startSeconds, const char* description, const std::string* ixml) {
    if (frames <= 0 || !samples) return false;
    const WriteRequest request{.path = &path,
                               .channels = 1,
                               .frames = frames,
                               .format = SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                               .sampleRate = sampleRate,
                               .startSeconds = startSeconds,
                               .description = description,
                               .ixml = ixml,
                               .blockFrames = kBlockFrames,
                               .extensibleMask = nullptr};
    return WriteBwfFile(kClipWriter, request, [samples](int64_t first, int n, float* block) {
        std::copy(samples + first, samples + first + n, block);
    });
}

bool WriteBWFStereo(const std::string& path, const float* left, const float* right, int64_t frames, int sampleRate,
                    double startSeconds, const char* description, const std::string* ixml) {
    if (frames <= 0 || !left || !right) return false;
    const WriteRequest request = StereoRequest(path, frames, sampleRate, startSeconds, description, ixml);
    return WriteBwfFile(kStereoWriter, request, [left, right](int64_t first, int n, float* block) {
        const float* l = left + first;
        const float* r = right + first;
        for (int i = 0; i < n; ++i) {
            block[2 * i] = l[i];
            block[2 * i + 1] = r[i];
        }
    });
}

bool WriteBWFStereoBlocks(const std::string& path, int64_t frames, int sampleRate, double startSeconds,
                          const char* description, const std::string* ixml, const StereoBlockSource& source) {
    if (frames <= 0 || !source) return false;
    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    const WriteRequest request = StereoRequest(path, frames, sampleRate, startSeconds, description, ixml);
    return WriteBwfFile(kStereoWriter, request, [&](int64_t first, int n, float* block) {
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        source(first, n, left.data(), right.data());
        for (int i = 0; i < n; ++i) {
            block[2 * i] = left[static_cast<size_t>(i)];
            block[2 * i + 1] = right[static_cast<size_t>(i)];
        }
    });
}

bool WriteBWFMulti(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t channelMask,
                   int sampleRate, double startSeconds, const char* description, bool ambiX, bool extensible,
                   const std::string* ixml) {
    if (channels.empty() || channels[0].empty()) return false;
    const int count = static_cast<int>(std::min<size_t>(channels.size(), 0x7FFF));
    const int64_t frames = static_cast<int64_t>(channels[0].size());
    const bool wavex = extensible && !ambiX;
    const int format = (wavex ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_PCM_24;
    const WriteRequest request{.path = &path,
                               .channels = count,
                               .frames = frames,
                               .format = format,
                               .sampleRate = sampleRate,
                               .startSeconds = startSeconds,
                               .description = description,
                               .ixml = ixml,
                               .blockFrames = kBlockFrames,
                               .extensibleMask = wavex ? &channelMask : nullptr};
    return WriteBwfFile(kMultiWriter, request, [&channels, count](int64_t first, int n, float* block) {
        for (int c = 0; c < count; ++c) {
            const std::vector<float>& channel = channels[static_cast<size_t>(c)];
            const int64_t available = std::clamp<int64_t>(static_cast<int64_t>(channel.size()) - first, 0, n);
            for (int i = 0; i < n; ++i) {
                block[static_cast<size_t>(i) * count + c] = i < available ? channel[first + i] : 0.0f;
            }
        }
    });
}

BwfStream::BwfStream() = default;
BwfStream::BwfStream(BwfStream&&) noexcept = default;

BwfStream::~BwfStream() = default;

bool OpenBwfStream(BwfStream& stream, const std::string& path, const BwfStreamFormat& format) {
    stream = BwfStream();
    if (format.channels < 1) return false;
    const bool multi = format.kind == BwfWriterKind::Multi;
    const bool wavex = multi && format.extensible && !format.ambiX;
    const WriteRequest request{.path = &path,
                               .channels = std::min(format.channels, 0x7FFF),
                               .frames = format.frames,
                               .format = (wavex ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_PCM_24,
                               .sampleRate = format.sampleRate,
                               .startSeconds = format.startSeconds,
                               .description = format.description,
                               .ixml = format.ixml,
                               .blockFrames = kBlockFrames,
                               .extensibleMask = wavex ? &format.channelMask : nullptr};
    return OpenStream(stream, TraitsOf(format.kind), request);
}

bool WriteBwfStreamBlock(BwfStream& stream, const float* const* channels, int frames) {
    if (!stream.state || stream.state->failed) return false;
    BwfStream::State& state = *stream.state;
    const int count = state.channels;
    const int64_t room = state.frames - state.written - state.filled;
    if (frames < 0 || frames > room) {
        state.failed = true;
        return false;
    }
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, state.blockFrames - state.filled);
        float* block = state.block.get() + static_cast<size_t>(state.filled) * count;
        if (count == 1) {
            std::copy(channels[0] + done, channels[0] + done + n, block);
        } else if (count == 2) {
            const float* l = channels[0] + done;
            const float* r = channels[1] + done;
            for (int i = 0; i < n; ++i) {
                block[2 * i] = l[i];
                block[2 * i + 1] = r[i];
            }
        } else {
            for (int c = 0; c < count; ++c) {
                const float* in = channels[c] + done;
                for (int i = 0; i < n; ++i) block[static_cast<size_t>(i) * count + c] = in[i];
            }
        }
        state.filled += n;
        done += n;
        if (state.filled == state.blockFrames) {
            const int full = state.filled;
            state.filled = 0;
            if (!PutInterleaved(state, full)) return false;
        }
    }
    return true;
}

bool FinishBwfStream(BwfStream& stream) {
    if (!stream.state) return false;
    BwfStream::State& state = *stream.state;
    if (state.filled > 0 && !state.failed) {
        const int n = state.filled;
        state.filled = 0;
        PutInterleaved(state, n);
    }
    const bool closed = sf_close(state.file) == 0;
    state.file = nullptr;
    const BwfWriterTraits& writer = *state.writer;
    if (state.written != state.frames || !closed) {
        SetExportFailureReason(DescribeWriteFailure(state.path, writer.shortReason));
        LogShortWrite(writer, state.path, state.written, state.frames);
        stream.state.reset();  // removes the temporary file
        return false;
    }
    FinishHeader(writer, state.extensible ? &state.mask : nullptr, state.temporary, state.bext);
    if (state.deferredIXML) AppendIXMLChunk(state.temporary, state.ixml->data(), state.ixml->size());
    // The move takes the temporary file to its name or removes it.
    const bool committed = CommitExportFile(state.temporary, state.path);
    state.temporary.clear();
    stream.state.reset();
    return committed;
}
