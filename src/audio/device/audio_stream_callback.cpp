/*
 * Fills each device block from the project's render functions. At equal rates the rendered frames
 * are copied through the rings; otherwise ConvertRate interpolates between them. Its position
 * carries over from block to block in two fields: buffered, the project frames waiting in the
 * rings, and phase, the fraction between two frames. Blocks too large for the rings are played in
 * parts, and whatever cannot be rendered becomes silence.
 */
#include "audio/device/audio_stream_callback.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/device/device_record.h"
#include "audio/dsp/resample_ratio.h"

namespace {

// Catmull-Rom interpolation between y1 (t = 0) and y2 (t = 1); y0 and y3 only shape the slopes.
// The ramp 0, 1, 2, 3 at t = 0.5 gives 1.5.
float Cubic(float y0, float y1, float y2, float y3, float t) {
    return y1 + 0.5f * t * ((y2 - y0) + t * ((2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3) +
                                             t * (3.0f * (y1 - y2) + y3 - y0)));
}

// One ring of `width` interleaved channels and where its channels go in the output frame.
struct RingLane {
    // Not owned. Stereo uses two lanes of width 1, interleaved output one lane as wide as the
    // channel count.
    std::vector<float>* ring;
    int width;
    int firstOutputChannel;
};

// Renders the missing frames into the rings at frame `at`.
using RenderMissing = void (*)(AudioDevice& device, int at, int frames);

void RenderStereoAt(AudioDevice& device, int at, int frames) {
    device.renderStereo(device.ringLeft.data() + at, device.ringRight.data() + at, frames);
}

void RenderInterleavedAt(AudioDevice& device, int at, int frames) {
    // The offset counts frames, so it is multiplied by the channels, unlike in the stereo version.
    device.renderInterleaved(device.ringInterleaved.data() + static_cast<size_t>(at) * device.channels,
                             device.channels, frames);
}

// Project-rate frames every lane's ring holds.
int RingCapacity(const RingLane* lanes, int laneCount) {
    // The smallest ring decides, because all lanes are filled to the same frame.
    size_t frames = SIZE_MAX;
    for (int k = 0; k < laneCount; ++k) frames = std::min(frames, lanes[k].ring->size() / lanes[k].width);
    return static_cast<int>(std::min<size_t>(frames, INT_MAX));
}

// The most device frames, up to frameCount, whose project frames fit rings of `capacity` frames.
int FramesThatFit(double x, double r, int capacity, int frameCount) {
    if (ResampledLength(x, r, frameCount) <= capacity) return frameCount;
    // A direct estimate that leaves three frames of margin for the neighbours Cubic reads; with
    // capacity 512, x = 1 and r = 0.5 it gives 1016. The loop then steps down until
    // ResampledLength confirms the fit.
    int frames = static_cast<int>(std::clamp((capacity - x - 3.0) / r, 0.0, static_cast<double>(frameCount)));
    while (frames > 0 && ResampledLength(x, r, frames) > capacity) --frames;
    return frames;
}

// Converts frameCount device frames whose project frames fit the rings.
void ConvertRate(AudioDevice& device, const RingLane* lanes, int laneCount, RenderMissing render,
                 float* output, int outputChannels, int frameCount) {
    // Project frames advanced per device frame: 48000 on a 96000 device gives 0.5.
    const double r = static_cast<double>(device.projectRate) / device.deviceRate;
    // Ring frame 0 is the history that Cubic needs as y0, so reading starts at frame 1 plus the
    // fraction left by the previous block.
    double x = device.phase + 1.0;
    const int needed = ResampledLength(x, r, frameCount);
    if (device.buffered < 1) {
        // One frame of silence as history; the stream open sets this up.
        for (int k = 0; k < laneCount; ++k) std::fill_n(lanes[k].ring->data(), lanes[k].width, 0.0f);
        device.buffered = 1;
    }
    if (device.buffered < needed) {
        const int missing = needed - device.buffered;
        // New frames go directly behind the buffered ones, and only the shortfall is rendered, so
        // the project advances exactly as far as the output consumes it.
        render(device, device.buffered, missing);
        device.buffered = needed;
        device.framesPulled.fetch_add(missing, std::memory_order_relaxed);
    }

    const int last = device.buffered - 1;
    for (int j = 0; j < frameCount; ++j) {
        const int i = static_cast<int>(std::floor(x));
        const float t = static_cast<float>(x - i);
        const int i0 = i - 1;
        // Near the end of the rings the last frame stands in for neighbours not rendered yet.
        const int i2 = std::min(i + 1, last);
        const int i3 = std::min(i + 2, last);
        float* frame = output + static_cast<size_t>(j) * outputChannels;
        for (int k = 0; k < laneCount; ++k) {
            const float* ring = lanes[k].ring->data();
            const int w = lanes[k].width;
            for (int c = 0; c < w; ++c) {
                frame[lanes[k].firstOutputChannel + c] =
                    Cubic(ring[i0 * w + c], ring[i * w + c], ring[i2 * w + c], ring[i3 * w + c], t);
            }
        }
        x += r;
    }
    device.framesPlayed.fetch_add(frameCount, std::memory_order_relaxed);

    // Keep the frame just before the next read position at the front of the rings.
    const double whole = std::floor(x);
    // With phase 0, r = 0.5 and 5 frames, x ends at 3.5 and 2 frames are dropped. Old frame 2
    // becomes the history, phase becomes 0.5, and the next block starts at 1.5, the same spot in
    // the signal.
    const int consumed = static_cast<int>(whole) - 1;
    if (consumed > 0) {
        const int keep = std::max(device.buffered - consumed, 0);
        for (int k = 0; k < laneCount; ++k) {
            float* ring = lanes[k].ring->data();
            const size_t w = static_cast<size_t>(lanes[k].width);
            // Source and target can overlap, which memcpy would not allow.
            std::memmove(ring, ring + consumed * w, static_cast<size_t>(keep) * w * sizeof(float));
        }
        device.buffered = keep;
    }
    // Storing only the fraction keeps the position from growing, and so from losing precision,
    // over a long run.
    device.phase = x - whole;
}

// Plays a block in parts that fit the rings; what cannot fit even one frame is silence.
void ConvertRateInParts(AudioDevice& device, const RingLane* lanes, int laneCount, RenderMissing render,
                        float* output, int outputChannels, int frameCount) {
    const double r = static_cast<double>(device.projectRate) / device.deviceRate;
    const int capacity = RingCapacity(lanes, laneCount);
    while (frameCount > 0) {
        // Below two frames a ring cannot hold the history and a frame to play.
        const int part = capacity < 2 ? 0 : FramesThatFit(device.phase + 1.0, r, capacity, frameCount);
        if (part < 1) {
            // Silences the whole remainder and leaves; looping on with a part of 0 would never
            // end.
            std::fill_n(output, static_cast<size_t>(frameCount) * outputChannels, 0.0f);
            return;
        }
        // Parts join without a seam because buffered and phase carry over.
        ConvertRate(device, lanes, laneCount, render, output, outputChannels, part);
        output += static_cast<size_t>(part) * outputChannels;
        frameCount -= part;
    }
}

void RenderStereoOutput(AudioDevice& device, float* output, int frameCount) {
    if (!device.renderStereo) {
        std::fill_n(output, static_cast<size_t>(frameCount) * 2, 0.0f);
        return;
    }
    const RingLane lanes[2] = {{&device.ringLeft, 1, 0}, {&device.ringRight, 1, 1}};
    // Equal rates need no history: each part is rendered at the front of the rings, and phase,
    // buffered and the frame counters stay untouched.
    if (device.projectRate == device.deviceRate) {
        const int capacity = RingCapacity(lanes, 2);
        if (capacity < 1) {
            std::fill_n(output, static_cast<size_t>(frameCount) * 2, 0.0f);
            return;
        }
        for (int done = 0; done < frameCount;) {
            // A block of 1200 frames with rings of 512 is rendered as 512, 512 and 176.
            const int part = std::min(frameCount - done, capacity);
            device.renderStereo(device.ringLeft.data(), device.ringRight.data(), part);
            float* frame = output + static_cast<size_t>(done) * 2;
            for (int j = 0; j < part; ++j) {
                frame[2 * j] = device.ringLeft[j];
                frame[2 * j + 1] = device.ringRight[j];
            }
            done += part;
        }
        return;
    }
    ConvertRateInParts(device, lanes, 2, RenderStereoAt, output, 2, frameCount);
}

void RenderInterleavedOutput(AudioDevice& device, float* output, int frameCount) {
    const int channels = device.channels;
    if (!device.renderInterleaved || channels < 1) {
        std::fill_n(output, static_cast<size_t>(std::max(channels, 1)) * frameCount, 0.0f);
        return;
    }
    // One lane carries all channels, so ConvertRate steps through the ring by the channel count.
    const RingLane lane = {&device.ringInterleaved, channels, 0};
    if (device.projectRate == device.deviceRate) {
        const int capacity = RingCapacity(&lane, 1);
        if (capacity < 1) {
            std::fill_n(output, static_cast<size_t>(channels) * frameCount, 0.0f);
            return;
        }
        for (int done = 0; done < frameCount;) {
            const int part = std::min(frameCount - done, capacity);
            device.renderInterleaved(device.ringInterleaved.data(), channels, part);
            std::copy_n(device.ringInterleaved.data(), static_cast<size_t>(channels) * part,
                        output + static_cast<size_t>(done) * channels);
            done += part;
        }
        return;
    }
    ConvertRateInParts(device, &lane, 1, RenderInterleavedAt, output, channels, frameCount);
}

}  // namespace

int AudioStreamCallback(void* output, void*, unsigned int frameCount, double, unsigned int, void* userData) {
    if (!output || !userData) return 0;
    AudioDevice& device = *static_cast<AudioDevice*>(userData);
    float* out = static_cast<float*>(output);
    const int frames = static_cast<int>(frameCount);
    // Both rates must be positive before the conversion divides one by the other.
    const bool rateKnown = device.projectRate >= 1 && device.deviceRate >= 1;
    try {
        if (!rateKnown) {
            std::fill_n(out, static_cast<size_t>(std::max(device.channels, 1)) * frames, 0.0f);
        } else if (device.channels == 2) {
            RenderStereoOutput(device, out, frames);
        } else {
            RenderInterleavedOutput(device, out, frames);
        }
    } catch (...) {
        // A render callback that throws must not take the stream thread down: play silence.
        std::fill_n(out, static_cast<size_t>(std::max(device.channels, 1)) * frames, 0.0f);
    }
    return 0;
}
