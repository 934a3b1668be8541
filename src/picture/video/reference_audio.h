#pragma once
// The picture's own sound: decoded once, whole, into 16-bit stereo at 48 kHz, and mixed into the
// playback blocks at the picture's time by linear interpolation, scaled by one gain. The first hour
// is held in memory; the rest is streamed from a scratch file (picture/video/reference_audio_stream.h),
// so a sound of any length plays to its end in bounded memory.
//
// Design note (threads): the load thread extracts the sound into a VideoRefAudio that nobody else
// sees; the UI thread publishes it when it shows the picture it belongs to (never at the start of a
// load, so a failed load leaves the sound of the picture on show). The audio thread reads only the
// published sound, its start time on the timeline and the gain, all atomics: it takes no lock and
// allocates nothing. It marks the sound it is reading in a hazard slot; a sound replaced by a
// publish is kept in a retired list and freed by the UI thread (CollectRetiredReferenceAudio, or the
// next publish) once the hazard slot no longer names it, so the audio thread never frees one.
// A published VideoRefAudio is never changed; the ring of its stream is its stream's own business.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/video/reference_audio_stream.h"

struct VideoRefAudio {
    std::vector<int16_t> samples;  // the held frames, interleaved stereo: left, right, left, right ...
    int64_t stereoFrames = 0;      // the whole sound: samples.size() / 2 and the streamed frames after them
    int32_t sampleRate = 48000;
    ReferenceAudioStreamPtr streamed;  // the frames past the held ones; null when all are held
};

// 60 minutes of 48 kHz stereo (691 MB): what a sound holds in memory before the rest is streamed.
inline constexpr int64_t kReferenceAudioHeldFrames = int64_t{60} * 60 * 48000;

// Where the extraction keeps a long sound: the frames it holds in memory, the folder of the
// scratch file that takes the rest (empty: the system's temporary folder), and the free space that
// file leaves its disk, so that a file from outside whose sound decodes to days cannot fill it.
struct ReferenceAudioLimits {
    int64_t heldFrames = kReferenceAudioHeldFrames;
    std::string scratchFolder;
    uint64_t scratchReserveBytes = uint64_t{512} << 20;
};

// Decodes the best audio stream of a media file into 16-bit stereo at 48 kHz, whatever its length:
// the first `limits.heldFrames` into memory, the rest into a scratch file (within its disk's
// reserve) whose read-ahead starts before it returns. Raises the load progress from 0.06 towards 0.99 as it reads. Empty when the
// file has no sound that decodes, or one at a sample rate no recording has (under 4 kHz, over 768 kHz);
// never publishes. A sound whose scratch file cannot be made or
// filled ends where it stopped, with a "[Video]" line.
std::shared_ptr<const VideoRefAudio> ExtractReferenceAudio(const char* path, const ReferenceAudioLimits& limits = {});

// UI thread: makes `audio` the sound the mix plays (empty withdraws it), with video time 0 at the
// timeline time `videoStartTime`. The sound it replaces is freed once the audio thread let go of it.
void PublishReferenceAudio(std::shared_ptr<const VideoRefAudio> audio, float videoStartTime);

// The sound now published (empty when none). Not for the audio thread.
std::shared_ptr<const VideoRefAudio> PublishedReferenceAudio();

// UI thread: frees the replaced sounds the audio thread no longer reads; how many are still kept.
int CollectRetiredReferenceAudio();

// Sets the linear gain of the picture's sound in the mix (0 until first set).
void SetReferenceAudioGain(float gain);

// Adds the published sound into two planar blocks whose first frame lies at `videoTime` seconds of
// video time, at `rate` frames per second. Audio thread: no lock, no allocation.
void MixVideoRefAudio(float* left, float* right, int frames, double videoTime, int rate);

// The engine's reference-audio hook: MixVideoRefAudio at playbackTime minus the published start time.
void MixVideoRefAudioAtTimelineTime(float* left, float* right, int frames, double playbackTime, int rate);
