#include "picture/video/frame_extraction.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "picture/video/video_decoder.h"
#include "picture/video/video_reference.h"

namespace {

constexpr int kMaxFramesPerSample = 2000;
constexpr float kDecodeOnLimit = 5.0f;  // the private decoder seeks for samples further ahead
constexpr float kSampleCountLimit = 2.0e9f;

float HalfFrameAt(float fps) { return fps > 0 ? 0.5f / fps : 0.02f; }

// Where a decoder stands in a read: whether it holds a frame decoded since its last container seek,
// and that frame's time.
struct HeldFrame {
    bool present = false;
    double time = 0;
};

// Brings the decoder to the frame of a sample: the first frame at or after `lowest`, decoding at
// most 2000 frames. True when a frame is held for the sample: one that reached `lowest` before
// `beyond` (a frame at or after it belongs to a later sample: the frames of this one did not
// decode), the last one of a stream that has ended, or the last of 2000. `failed` tells a decode
// error from a frame kept for later.
bool DecodeToSample(VideoDecoder& dec, double lowest, double beyond, HeldFrame& held, bool& failed) {
    failed = false;
    // A slow video serves one frame to several samples.
    if (held.present && held.time >= lowest) return held.time < beyond;
    for (int count = 0; count < kMaxFramesPerSample; ++count) {
        double time = 0;
        if (!DecodeNextFrameFFmpeg(dec, &time)) {
            failed = !dec.draining;
            return held.present && dec.draining;
        }
        held.present = true;
        held.time = time;
        if (time >= lowest) return time < beyond;
    }
    return held.present;
}

struct PrivateDecoder {
    std::unique_ptr<VideoDecoder> decoder;
    ~PrivateDecoder() {
        if (decoder) CloseVideoFFmpeg(*decoder);
    }
};

struct ScalerHolder {
    SwsContext* scaler = nullptr;
    ~ScalerHolder() { sws_freeContext(scaler); }
};

// Sets the shared playback decoder back to the frame on show: a container seek to it and decoding
// up to it, so that the next frame playback decodes is the one after it. Mutex held.
void RestoreSharedDecoder(const VideoReference& ref, VideoDecoder& dec) {
    const float shown = ref.currentFrameTime;
    SeekVideoFFmpeg(dec, std::max(0.0f, shown));
    if (shown < 0) return;
    HeldFrame held;
    bool failed = false;
    DecodeToSample(dec, static_cast<double>(shown) - HalfFrameAt(dec.fps), 1e300, held, failed);
}

}  // namespace

int ExtractVideoFrames(VideoReference& ref, float rate, int targetWidth, VideoFrameCallback frameCallback,
                       void* frameContext, VideoProgressCallback progressCallback, void* progressContext) {
    if (!ref.loaded || !ref.decoder || !frameCallback) return 0;
    if (!(rate > 0)) return 0;
    const float step = 1.0f / std::max(1.0f, rate);
    const float samples = ref.duration / step;
    if (!(ref.duration <= kMaxPictureReadSeconds) || !(samples < kSampleCountLimit)) {
        std::printf("[Video] extract: duration beyond reason (%g s), nothing read\n", static_cast<double>(ref.duration));
        return 0;
    }
    const int count = static_cast<int>(samples);
    if (count <= 0) return 0;

    int w = ref.width;
    int h = ref.height;
    if (w < 1 || h < 1) return 0;
    if (targetWidth > 0 && targetWidth < w) {
        h = std::max(1, static_cast<int>(static_cast<float>(h) / static_cast<float>(w) * static_cast<float>(targetWidth)));
        w = targetWidth;
    }
    std::vector<uint8_t> rgba(RgbaFrameBytes(w, h), 0);
    ScalerHolder scaler;

    PrivateDecoder own;
    own.decoder = std::make_unique<VideoDecoder>();
    own.decoder->path = ref.decoder->path;
    if (!OpenVideoStreamFFmpeg(*own.decoder, own.decoder->path.c_str())) {
        CloseVideoFFmpeg(*own.decoder);
        own.decoder.reset();
        std::printf("[Video] extract: private decoder unavailable, sharing playback decoder\n");
    }
    const bool shared = !own.decoder;
    VideoDecoder& dec = shared ? *ref.decoder : *own.decoder;
    const double half = HalfFrameAt(dec.fps);
    // How far past a sample's time its frame may lie: short of the next sample's frame, with room
    // for timestamps that wobble (a frame lies within half a frame of the sample's time).
    const double reach = std::max(static_cast<double>(step) - 0.5 * half, 1.5 * half);

    int delivered = 0;
    HeldFrame held;
    bool seekNext = false;
    for (int k = 0; k < count; ++k) {
        const float t = static_cast<float>(k) * step;
        const double lowest = static_cast<double>(t) - half;
        bool converted = false;
        {
            std::unique_lock<std::mutex> lock(dec.mutex, std::defer_lock);
            if (shared) lock.lock();
            if (shared || seekNext || (held.present && lowest > held.time + kDecodeOnLimit)) {
                SeekVideoFFmpeg(dec, t);
                held = HeldFrame{};
                seekNext = false;
            }
            bool failed = false;
            if (DecodeToSample(dec, lowest, static_cast<double>(t) + reach, held, failed)) {
                converted = ScaleFrameToRgba(dec.decodedFrame, scaler.scaler, w, h, rgba);
            }
            seekNext = failed;  // after a decode error the next sample starts from a key frame again
        }
        if (!converted) continue;
        frameCallback(k, t, rgba.data(), w, h, frameContext);
        ++delivered;
        if (progressCallback &&
            progressCallback(static_cast<float>(k + 1) / static_cast<float>(count), progressContext) < 0) {
            break;
        }
    }
    if (shared) {
        std::lock_guard<std::mutex> lock(dec.mutex);
        RestoreSharedDecoder(ref, dec);
    }
    return delivered;
}
