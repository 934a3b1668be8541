#include "app/edit/project_settings_commands.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/engine/rebuild_cache.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"

namespace {

constexpr float kFallbackTimelineRate = 25.0f;

bool ProjectHasLayers() {
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    return !gDoc.layers.empty();
}

void SetEngineAndReverbRate(int rate) {
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    SetEngineSampleRate(gEngine, rate);
    SetReverbSampleRate(gEngine.reverb, rate);
}

}  // namespace

float TimelineFieldRate(float fps) { return fps > 0 ? fps : kFallbackTimelineRate; }

void FormatTimelineTimecode(float seconds, float fps, char* out, std::size_t size) {
    if (!out || size == 0) return;
    const float r = TimelineFieldRate(fps);
    const int ri = std::max(1, static_cast<int>(r));
    const int total = static_cast<int>(seconds * r);
    const int perMinute = std::max(1, static_cast<int>(r * 60));
    const int perHour = std::max(1, static_cast<int>(r * 3600));
    std::snprintf(out, size, "%02d:%02d:%02d:%02d", total / perHour, (total / perMinute) % 60, (total / ri) % 60,
                  total % ri);
}

bool ParseTimelineTimecode(const char* text, float fps, float& value) {
    if (!text) return false;
    int h = 0, m = 0, s = 0, f = 0;
    const int read = std::sscanf(text, "%d:%d:%d:%d", &h, &m, &s, &f);
    if (read < 3) return false;
    if (read < 4) f = 0;
    const float r = TimelineFieldRate(fps);
    const int ri = static_cast<int>(r);
    h = std::clamp(h, 0, 23);
    m = std::clamp(m, 0, 59);
    s = std::clamp(s, 0, 59);
    f = std::clamp(f, 0, std::max(0, ri - 1));
    value = static_cast<float>(h * 3600 + m * 60 + s) + static_cast<float>(f) / r;
    return true;
}

void ReRenderLayersForSettings(const char* message) {
    if (!ProjectHasLayers()) return;
    // A refused task (busy, picture read, export) leaves the re-render pending, never skipped.
    if (gApp.busyTask.busy.load() || !RebuildCacheAsync(message, false)) {
        gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    }
}

int ChangeProjectSampleRate(int rate) {
    const int before = gEngine.sampleRate.load();
    gApp.projectSampleRate = rate;
    SetEngineAndReverbRate(rate);
    SetDeviceSampleRate(gDevice, rate);
    const int inForce = gDevice.projectRate;
    if (inForce != rate) {
        gApp.projectSampleRate = inForce;
        SetEngineAndReverbRate(inForce);
    }
    if (inForce != before) ReRenderLayersForSettings("Changing sample rate…");
    return inForce;
}

void SetProjectScaleType(int scaleType) {
    gDoc.scaleType = scaleType;
    ReRenderLayersForSettings("Applying musical scale…");
}

void SetProjectScaleRoot(int scaleRoot) {
    gDoc.scaleRoot = scaleRoot;
    ReRenderLayersForSettings("Applying musical scale…");
}

void SetTimelineDuration(float seconds) { gDoc.totalDuration = std::max(1.0f, seconds); }

void SetVideoStartTime(float seconds) {
    shownVideo.videoStartTime = std::max(0.0f, seconds);
    gDoc.totalDuration = std::max(gDoc.totalDuration, shownVideo.videoStartTime + shownVideo.duration);
}
