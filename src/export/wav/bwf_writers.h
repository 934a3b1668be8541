#pragma once
// The Broadcast WAV writers of exports, AAF essence, bounces and variations: 24-bit PCM through
// libsndfile with a bext record (bext_provenance.h) and an iXML chunk (ixml_chunk.h).
//
// A writer creates a temporary file beside the target (exclusively, never through a link), hands
// over the bext record and the iXML chunk before the first frame, writes blocks of 8192 frames from
// one reused interleave buffer with every sample sanitised (NaN and infinities to 0, the rest clamped
// to [-1, 1]), closes the file, puts back the bext version and coding history that libsndfile
// changes, appends an iXML text too large for libsndfile, and only then moves the whole file to its
// name (CommitExportFile: a taken name is replaced only when the user agreed). A write cut short (or
// a close that fails) deletes the temporary file, and so does a block source that throws, whose
// exception then goes on to the caller; the target is never opened, truncated or removed.
// Failures are recorded through SetExportFailureReason, where the first reason of an export wins.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/wav/bext_provenance.h"

// The data chunk stays within 0xFFF00000 bytes at 3 bytes a sample: 0xFFF00000 / (3 x channels)
// frames (whole-number division); 0 for no channels.
int64_t BwfFrameLimit(int channels);

// Whether a writer of `channels` channels accepts `frames` frames: 1 to BwfFrameLimit(channels).
bool BwfFramesAccepted(int64_t frames, int channels);

// A mono clip with the iXML `ixml` (null for none); left out, the thread's pendingClipIXML.
bool WriteBWFClipMono(const std::string& path, const float* samples, int32_t frames, int sampleRate,
                      double startSeconds, const char* description, const std::string* ixml = pendingClipIXML);

// A stereo file of two planar buffers.
bool WriteBWFStereo(const std::string& path, const float* left, const float* right, int64_t frames, int sampleRate,
                    double startSeconds, const char* description, const std::string* ixml);

// Fills `left` and `right` (`frames` samples each, zeroed) with the frames from `first` on.
using StereoBlockSource = std::function<void(int64_t first, int frames, float* left, float* right)>;

// A stereo file of `frames` frames that `source` renders block by block (at most 8192 frames at a
// time), so that a long render never needs to be held whole; otherwise as WriteBWFStereo.
bool WriteBWFStereoBlocks(const std::string& path, int64_t frames, int sampleRate, double startSeconds,
                          const char* description, const std::string* ixml, const StereoBlockSource& source);

// A file of one channel per vector, in the list's order; the frame count is the first vector's
// length (a shorter vector reads as silence past its end). WAVEX with `channelMask` when
// `extensible` is set and `ambiX` is not: the mask is then set and libsndfile's "fact" chunk
// dropped, in place where libsndfile put it (FinishBextChunk), else by the streamed header rewrite
// (RewriteWavHeader); a failure of either is only logged.
bool WriteBWFMulti(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t channelMask,
                   int sampleRate, double startSeconds, const char* description, bool ambiX, bool extensible,
                   const std::string* ixml);

// The three writers, each with its own texts in the log and the failure reasons.
enum class BwfWriterKind { Clip, Stereo, Multi };

// What a streamed file is: its writer, channels and exact frame count, and the chunks of the
// writers above (the clip's iXML is `ixml` here, not pendingClipIXML).
struct BwfStreamFormat {
    BwfWriterKind kind = BwfWriterKind::Stereo;
    int channels = 2;
    int64_t frames = 0;
    int sampleRate = 48000;
    double startSeconds = 0.0;
    const char* description = nullptr;
    const std::string* ixml = nullptr;
    uint32_t channelMask = 0;  // Multi: as WriteBWFMulti takes them
    bool ambiX = false;
    bool extensible = false;
};

// A file written as a render makes it, block by block, never held whole: OpenBwfStream, then
// WriteBwfStreamBlock with the frames in order, then FinishBwfStream. The bytes are those the
// writers above put down for the same samples, under a temporary name until the finish moves the
// whole file to its name. A stream destroyed before it finished deletes its temporary file and
// leaves the target untouched. One thread uses a stream at a time; the pending bext provenance is
// read at the open.
struct BwfStream {
    struct State;
    std::unique_ptr<State> state;
    BwfStream();
    BwfStream(BwfStream&&) noexcept;
    BwfStream& operator=(BwfStream&&) noexcept = default;
    ~BwfStream();
};

// False, with the reason recorded, when the frames exceed BwfFrameLimit or the file cannot be made.
bool OpenBwfStream(BwfStream& stream, const std::string& path, const BwfStreamFormat& format);

// Appends `frames` frames of planar `channels` (one pointer per channel of the format). False once
// a write fell short or the frames would pass the format's count; the stream then only waits for
// its finish.
bool WriteBwfStreamBlock(BwfStream& stream, const float* const* channels, int frames);

// Writes what is left, closes the file, finishes its header and moves it to its name
// (CommitExportFile). False, with the reason recorded and the temporary file deleted, when it does
// not hold every frame of the format or cannot take its name.
bool FinishBwfStream(BwfStream& stream);
