#include "export/wav/bwf_writers.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include "audio/source/sndfile_open.h"
#include "export/render/sample_sanitise.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/export_failure.h"
#include "export/wav/export_targets.h"
#include "export/wav/ixml_chunk.h"
#include "export/wav/wav_header_rewrite.h"
#include "foundation/file_helpers.h"

namespace {

constexpr int64_t kMaxDataBytes = 0xFFF00000;
constexpr int kBlockFrames = 8192;

enum class WriterKind { Clip, Stereo, Multi };

// The texts and choices in which the three writers differ.
struct WriterTraits {
    WriterKind kind;
    const char* name;            // the log name of the writer
    const char* limitReason;
    const char* createReason;
    const char* shortReason;
    bool logsBextFailure;
};

const WriterTraits kClipWriter = {WriterKind::Clip, "WriteBWFClipMono", "a clip exceeds the WAV 4 GB limit",
                              "an essence file could not be created", "an essence file was cut short mid-write", true};
const WriterTraits kStereoWriter = {WriterKind::Stereo, "WriteBWFStereo", "a stereo file exceeds the WAV 4 GB limit",
                                "a stereo file could not be created", "a stereo file was cut short mid-write", true};
const WriterTraits kMultiWriter = {WriterKind::Multi, "WriteBWFMulti", "a multichannel file exceeds the WAV 4 GB limit",
                               "a multichannel file could not be created",
                               "a multichannel file was cut short mid-write", false};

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
    int blockFrames;  // frames per sf_writef_float call
    const uint32_t* extensibleMask;  // the mask of a WAVEX file; null otherwise
};

struct SndFileDeleter {
    void operator()(SNDFILE* file) const {
        if (file != nullptr) sf_close(file);
    }
};

void LogShortWrite(const WriterTraits& writer, const std::string& path, int64_t written, int64_t total) {
    if (writer.kind == WriterKind::Clip) {
        std::printf("[Export] WriteBWFClipMono: short write (%" PRId64 "/%d) - disk full? Deleting %s\n", written,
                    static_cast<int>(total), path.c_str());
    } else if (writer.kind == WriterKind::Stereo) {
        std::printf("[Export] WriteBWFStereo: short write at frame %" PRId64 "/%" PRId64 " - disk full? Deleting %s\n",
                    written, total, path.c_str());
    } else {
        std::printf("[Export] WriteBWFMulti: short write - deleting %s\n", path.c_str());
    }
}

// Sanitises the samples and scales them to 24-bit codes: full scale is 2^23 (as every reader
// divides by it), the top code 2^23 - 1. libsndfile's own scaling (2^23 - 1) read back by
// 2^23 would be off by more than half a step near full scale.
void ScaleTo24Bit(float* samples, int64_t count) {
    SanitiseSamples(samples, count);
    for (int64_t i = 0; i < count; ++i) samples[i] = std::min(samples[i] * 8388608.0f, 8388607.0f);
}

// Puts back the bext that libsndfile changed; for WAVEX also sets the mask and drops "fact", in place
// when "fact" sits just before the bext (as libsndfile writes it), else by the streamed rewrite.
// Failures leave a file libsndfile wrote whole, and are only logged.
void FinishHeader(const WriterTraits& writer, const WriteRequest& request, const std::string& path,
                  const SF_BROADCAST_INFO& bext) {
    if (request.extensibleMask && FinishBextChunk(path, bext, request.extensibleMask)) return;
    if (!FinishBextChunk(path, bext)) std::printf("[Export] %s: bext finalize failed - %s\n", writer.name, path.c_str());
    if (request.extensibleMask && !RewriteWavHeader(path, *request.extensibleMask)) {
        std::printf("[Export] WriteBWFMulti: WAV finalize (mask/fact) failed - %s\n", path.c_str());
    }
}

// The body every writer shares: true when every frame was written and the file closed.
bool WriteBwfFile(const WriterTraits& writer, const WriteRequest& request, const BlockFiller& fill) {
    const std::string& path = *request.path;
    if (path.empty()) return false;  // no free name: the reason is recorded
    if (!BwfFramesAccepted(request.frames, request.channels)) {
        SetExportFailureReason(writer.limitReason);
        if (writer.kind == WriterKind::Clip) {
            std::printf("[Export] %s: %d frames exceeds WAV 4GB limit - %s\n", writer.name,
                        static_cast<int>(request.frames), path.c_str());
        } else {
            std::printf("[Export] %s: %" PRId64 " frames exceeds WAV 4GB limit - %s\n", writer.name, request.frames,
                        path.c_str());
        }
        return false;
    }
    std::unique_ptr<float[]> block;
    try {
        block.reset(new float[static_cast<size_t>(request.blockFrames) * request.channels]);
    } catch (const std::bad_alloc&) {
        SetExportFailureReason(DescribeWriteFailure(path, writer.createReason));
        return false;
    }

    SF_INFO info {};
    info.samplerate = request.sampleRate;
    info.channels = request.channels;
    info.format = request.format;
    // Written whole under a temporary name beside the target, then moved to it.
    std::string temporary;
    const int created = CreateUniqueTempFile(path, temporary);
    if (created < 0) {
        SetExportFailureReason(DescribeWriteFailure(path, writer.createReason));
        return false;
    }
    ::close(created);
    // What the fill throws (an allocation in a long render) goes on to the caller's edge, but not
    // before the temporary file is gone: it is this write's alone.
    try {
        int error = 0;
        std::unique_ptr<SNDFILE, SndFileDeleter> file(OpenSndFileForWrite(temporary, info, error));
        if (!file) {
            ::unlink(temporary.c_str());
            SetExportFailureReason(DescribeWriteFailure(path, writer.createReason));
            return false;
        }

        // The samples arrive as 24-bit codes.
        sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);

        SF_BROADCAST_INFO bext;
        FillBextRecord(bext, request.description, request.startSeconds, request.sampleRate);
        if (sf_command(file.get(), SFC_SET_BROADCAST_INFO, &bext, sizeof(bext)) != SF_TRUE && writer.logsBextFailure) {
            std::printf("[Export] %s: BEXT timecode failed - clip will land at 00:00:00:00 - %s\n", writer.name,
                        path.c_str());
        }
        const bool deferred = SetIXMLChunk(file.get(), request.ixml);

        int64_t written = 0;
        while (written < request.frames) {
            const int n = static_cast<int>(std::min<int64_t>(request.blockFrames, request.frames - written));
            fill(written, n, block.get());
            ScaleTo24Bit(block.get(), static_cast<int64_t>(n) * request.channels);
            const sf_count_t put = sf_writef_float(file.get(), block.get(), n);
            if (put > 0) written += put;
            if (put != n) break;
        }
        const bool closed = sf_close(file.release()) == 0;

        if (written != request.frames || !closed) {
            SetExportFailureReason(DescribeWriteFailure(path, writer.shortReason));
            LogShortWrite(writer, path, written, request.frames);
            ::unlink(temporary.c_str());
            return false;
        }
        FinishHeader(writer, request, temporary, bext);
        if (deferred) AppendIXMLChunk(temporary, request.ixml->data(), request.ixml->size());
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    return CommitExportFile(temporary, path);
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
                      double startSeconds, const char* description) {
    if (frames <= 0 || !samples) return false;
    // The clip is written whole in one call, from one sanitised copy.
    const WriteRequest request{.path = &path,
                               .channels = 1,
                               .frames = frames,
                               .format = SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                               .sampleRate = sampleRate,
                               .startSeconds = startSeconds,
                               .description = description,
                               .ixml = pendingClipIXML,
                               .blockFrames = frames,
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
