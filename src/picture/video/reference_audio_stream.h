#pragma once
// The picture's sound past what is held in memory: written once, while the sound is decoded, to a
// scratch file of 16-bit stereo frames, and read back by a worker of its own into a ring of blocks
// ahead of where the mix plays, so that a sound of any length plays to its end in bounded memory.
//
// The scratch file has no name: it is made in the scratch folder (exclusively, never through a
// link) and unlinked at once, so its space goes back when the stream is freed (the picture closed
// or replaced) or when the process ends, however it ends, and nothing is left in the folder.
//
// Design note (threads): the load thread makes and fills the stream, then starts its read-ahead;
// from then on the file is never written. The audio thread reads through BeginStreamedRead,
// StreamedBlock and EndStreamedRead: no lock, no file read, no allocation; a block not yet in the
// ring reads as absent. The worker fills the ring from where the reader last said it reads. A slot
// is refilled only after it was marked empty and no read was under way (a read that begins after
// the mark sees it empty), so the audio thread never reads a block while it is being written. The
// stream's owner frees it once no mix reads it; the worker is joined then.

#include <cstdint>
#include <memory>
#include <string>

struct ReferenceAudioStream;
struct ReferenceAudioStreamFree {
    void operator()(ReferenceAudioStream* stream) const;
};
using ReferenceAudioStreamPtr = std::unique_ptr<ReferenceAudioStream, ReferenceAudioStreamFree>;

// Frames of one block of the ring.
inline constexpr int64_t kStreamedBlockFrames = 32768;

// Load thread: an empty stream whose scratch file lies in `folder` (empty: $TMPDIR when it is an
// absolute path, else /tmp) and leaves its disk at least `reserveBytes` free. Null, after a
// "[Video]" line, when no scratch file can be made there.
ReferenceAudioStreamPtr CreateReferenceAudioStream(const std::string& folder, uint64_t reserveBytes);

// Load thread, before the read-ahead starts: appends interleaved stereo frames. False, after a
// "[Video]" line, when the scratch file cannot take them (a full disk, or one that would keep less
// than the reserve free; the free space is looked at every 32 MiB); the frames appended before stay
// readable.
bool AppendStreamedFrames(ReferenceAudioStream& stream, const int16_t* stereo, int64_t frames);

// Load thread, once every frame is appended: writes what is buffered and starts the worker, which
// reads the first blocks at once. False when the last frames cannot be written; what was written
// stays readable.
bool StartStreamedReadAhead(ReferenceAudioStream& stream);

// The frames the stream holds (readable once the read-ahead started).
int64_t StreamedFrames(const ReferenceAudioStream& stream);

// Audio thread: brackets the reads of one mix block. `frame` is where the block begins, counted from
// the stream's first frame (negative while the mix plays before it); the worker reads ahead from
// there when it lies within reach.
void BeginStreamedRead(ReferenceAudioStream& stream, int64_t frame);
void EndStreamedRead(ReferenceAudioStream& stream);

// Audio thread, between Begin and End: the stereo frames of block `block` (frames from
// block * kStreamedBlockFrames on, up to the stream's end), or null when the ring does not hold it.
const int16_t* StreamedBlock(const ReferenceAudioStream& stream, int64_t block);
