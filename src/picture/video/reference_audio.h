#pragma once
// The picture's own sound: decoded once, whole, into 16-bit stereo at 48 kHz, and mixed into the
// playback blocks at the picture's time by linear interpolation, scaled by one gain.
//
// Design note (threads): the load thread extracts the sound into a VideoRefAudio that nobody else
// sees; the UI thread publishes it when it shows the picture it belongs to (never at the start of a
// load, so a failed load leaves the sound of the picture on show). The audio thread reads only the
// published sound, its start time on the timeline and the gain, all atomics: it takes no lock and
// allocates nothing. It marks the sound it is reading in a hazard slot; a sound replaced by a
// publish is kept in a retired list and freed by the UI thread (CollectRetiredReferenceAudio, or the
// next publish) once the hazard slot no longer names it, so the audio thread never frees one.
// A published VideoRefAudio is never changed.

#include <cstdint>
#include <memory>
#include <vector>

struct VideoRefAudio {
    std::vector<int16_t> samples;  // interleaved stereo: left, right, left, right ...
    int64_t stereoFrames = 0;      // samples.size() / 2
    int32_t sampleRate = 48000;
};

// Decodes the best audio stream of a media file into 16-bit stereo at 48 kHz (at most 60 minutes;
// longer sound is cut with a "[Video]" line) and raises the load progress from 0.06 towards 0.99
// as it reads. Empty when the file has no sound that decodes; never publishes.
std::shared_ptr<const VideoRefAudio> ExtractReferenceAudio(const char* path);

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
