/*
 * Builds a one-line status text about audio and picture timing from the device's counters, the
 * engine's playhead and a picture clock. The first part describes the stream; the closing picSnd
 * field compares picture with sound and needs a loaded picture and a running engine.
 */
#include "app/engine/av_diagnostics.h"

#include <cstdio>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"

namespace {

constexpr int kLineBufferBytes = 224;
constexpr double kFallbackRate = 48000.0;

}  // namespace

std::string FormatAvDiagnostics(const AudioDevice& device, const MixEngine& engine, float avSyncOffsetMs,
                                const PictureClock& picture) {
    const std::string api = device.backend ? device.backend->ApiName() : "none";

    double balance = 0.0;
    const int64_t played = device.framesPlayed.load(std::memory_order_relaxed);
    if (played > 0) {
        const double ratio =
            device.deviceRate < 1 ? 1.0 : static_cast<double>(device.projectRate) / device.deviceRate;
        // The ratio converts played device frames to project frames: at 48000 project and 96000
        // device, 96000 played and 48000 pulled balance to 0. The counters are loaded separately,
        // so the figure can waver slightly while audio runs.
        balance = static_cast<double>(device.framesPulled.load(std::memory_order_relaxed)) - played * ratio;
    }
    double latencyMs = 0.0;
    if (device.latencyFrames >= 1) {
        const double rate = device.deviceRate < 1 ? kFallbackRate : device.deviceRate;
        latencyMs = device.latencyFrames / rate * 1000.0;
    }

    char head[kLineBufferBytes];
    const int length = std::snprintf(head, sizeof head, "av[proj=%d dev=%d hw=%d buf=%d lat=%.1fms api=%s bal=%+.1f",
                                     device.projectRate, device.deviceRate, device.hardwareRate,
                                     static_cast<int>(device.bufferFrames), latencyMs, api.c_str(), balance);
    // snprintf returns the length it wanted to write, so a value equal to the buffer size already
    // means the text was cut.
    if (length < 0 || length >= kLineBufferBytes) return "av[fmt-error]";

    std::string line = head;
    if (picture.loaded && engine.playing.load() && engine.sampleRate >= 1) {
        const double pictureTime = picture.startTime + picture.frameTime;
        // Sound is heard later than the playhead by latency plus offset. With the playhead at 10
        // s, 20 ms latency and no offset, a picture at 10 s reads +20ms, meaning the picture is
        // ahead.
        const double heardTime = static_cast<double>(engine.playhead.load()) / engine.sampleRate -
                                 (avSyncOffsetMs / 1000.0 + latencyMs / 1000.0);
        char tail[64];
        std::snprintf(tail, sizeof tail, " picSnd=%+.0fms]", (pictureTime - heardTime) * 1000.0);
        line += tail;
    } else {
        line += " picSnd=n/a]";
    }
    return line;
}

std::string AvDiagnosticsCallback(const PictureClock& picture) {
    return FormatAvDiagnostics(gDevice, gEngine, gApp.avSyncOffsetMs, picture);
}
