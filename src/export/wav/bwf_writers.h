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
#include <string>
#include <vector>

// The data chunk stays within 0xFFF00000 bytes at 3 bytes a sample: 0xFFF00000 / (3 x channels)
// frames (whole-number division); 0 for no channels.
int64_t BwfFrameLimit(int channels);

// Whether a writer of `channels` channels accepts `frames` frames: 1 to BwfFrameLimit(channels).
bool BwfFramesAccepted(int64_t frames, int channels);

// A mono clip; its iXML is pendingClipIXML. The whole clip is copied once.
bool WriteBWFClipMono(const std::string& path, const float* samples, int32_t frames, int sampleRate,
                      double startSeconds, const char* description);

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
