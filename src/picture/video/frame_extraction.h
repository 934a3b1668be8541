#pragma once
// Stepping through a loaded video at a fixed rate and handing each sampled frame, scaled down to a
// small RGBA image, to a callback: the picture read's source of frames.
//
// Design note (decoders): the read opens a private decoder on the same file, so that it runs beside
// seeking and playback without touching them. The private decoder decodes straight on from one
// sample to the next (a container seek only after a decode error, or when the next
// sample lies more than 5 s ahead), which picks the same frames as a seek per sample would at a
// fraction of the cost for long key-frame intervals. When no private decoder can be opened, the
// playback decoder is shared: for every sample its mutex is taken, the container sought and the
// frame decoded, and at the end it is set back, under the mutex, to the frame on show, so that the
// next frame playback decodes follows that frame.
//
// The frame of a sample at time t is the first decoded frame at or after t less half a frame (h).
// When that frame lies at or after t + max(step - h/2, 3h/2), it belongs to a later sample: the
// frames of this one did not decode (a broken stretch), so it gets no callback and the frame waits
// for its own sample. After the
// end of the stream the last frame stands for every later sample, as the picture holds it.

#include <cstdint>

struct VideoReference;

// A read longer than this is refused: the frame table is sized from the container's duration, which
// a damaged file can set to anything.
constexpr float kMaxPictureReadSeconds = 24.0f * 3600.0f;

// Receives sampled frame `index` at video time `time`: width x height RGBA bytes, valid during the
// call only.
using VideoFrameCallback = void (*)(int index, float time, const uint8_t* rgba, int width, int height, void* context);
// Receives the fraction of the read done after each delivered frame; a negative result stops it.
using VideoProgressCallback = float (*)(float fraction, void* context);

// Steps through the reference's video at `rate` samples a second (once a second below 1; nothing
// for a rate of 0 or less) and calls frameCallback for every sample whose frame decodes, with the
// image scaled (bilinear) to targetWidth when that is above 0 and below the reference's width.
// Returns the number of frame callbacks made: 0 when the reference is not loaded, has no decoder or
// no frame callback, or when its duration is beyond kMaxPictureReadSeconds.
int ExtractVideoFrames(VideoReference& reference, float rate, int targetWidth, VideoFrameCallback frameCallback,
                       void* frameContext, VideoProgressCallback progressCallback, void* progressContext);
