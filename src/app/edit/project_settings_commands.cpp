/*
 * Applies the project-wide timeline, sample-rate and scale settings and turns timeline times into
 * text and back. The scale setters and an effective rate change both end in
 * ReRenderLayersForSettings, which either starts a rebuild or leaves a request on the shared busy
 * task. The timecode functions all take their frame rate from TimelineFieldRate, so text and
 * parsing agree on the fallback. The setters write straight to the global document, engine, device
 * and video state.
 */
#include "app/edit/project_settings_commands.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/engine/rebuild_cache.h"
#include "app/picture/video_load.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "app/state/timecode_text.h"
#include "audio/device/audio_device.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "project/project_limits.h"

namespace {

constexpr float kFallbackTimelineRate = 25.0f;
constexpr long long kMaxTimecodeHours = 23;
constexpr float kTimecodeHeldToastSeconds = 4.0f;

// Sets both rates under one hold of the engine mutex, so code that takes the same mutex finds
// engine and reverb at matching rates.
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
    // Everything below derives from this truncated frame count. At 25 fps, 61.5 s gives 1537
    // frames; with 1500 frames a minute that reads 00:01:01:12.
    const int total = static_cast<int>(seconds * r);
    const int perMinute = std::max(1, static_cast<int>(r * 60));
    const int perHour = std::max(1, static_cast<int>(r * 3600));
    std::snprintf(out, size, "%02d:%02d:%02d:%02d", total / perHour, (total / perMinute) % 60, (total / ri) % 60,
                  total % ri);
}

bool ParseTimelineTimecode(const char* text, float fps, float& value, bool* heldToRange) {
    long long parts[4] = {0, 0, 0, 0};
    const int read = ReadTimecodeNumbers(text, parts);
    if (read < 3) return false;
    const float r = TimelineFieldRate(fps);
    const long long lastFrame = std::max(0, static_cast<int>(r) - 1);
    const long long h = std::clamp(parts[0], 0LL, kMaxTimecodeHours);
    const long long m = std::clamp(parts[1], 0LL, 59LL);
    const long long s = std::clamp(parts[2], 0LL, 59LL);
    const long long f = std::clamp(parts[3], 0LL, lastFrame);
    // Comparing the held numbers with those read shows whether any was changed. At 25 fps
    // "0:75:10:30" becomes 0:59:10:24, so value is 3550.96 and the flag is true.
    if (heldToRange) *heldToRange = h != parts[0] || m != parts[1] || s != parts[2] || f != parts[3];
    value = static_cast<float>(h * 3600 + m * 60 + s) + static_cast<float>(f) / r;
    return true;
}

bool TakeTimelineTimecodeText(const char* text, float fps, float& value) {
    bool held = false;
    if (!ParseTimelineTimecode(text, fps, value, &held)) return false;
    if (held) {
        char shown[32];
        FormatTimelineTimecode(value, fps, shown, sizeof shown);
        ShowStatusToast(gApp.statusToast, std::string("Timecode out of range - held to ") + shown,
                        kTimecodeHeldToastSeconds);
    }
    return true;
}

void ReRenderLayersForSettings(const char* message) {
    if (!ProjectHasLayersNow(gDoc)) return;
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
    // If 48000 is in force and the device refuses 44100, inForce stays 48000: project, engine and
    // reverb go back to it, and since it equals before, no layer is re-rendered.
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
    shownVideo.videoStartTime = std::min(std::max(0.0f, seconds), kMaxProjectSeconds);
    // The end is worked out from the start already held to its range, so the start must be stored
    // first.
    if (LengthenProjectForPicture(double(shownVideo.videoStartTime) + double(shownVideo.duration))) {
        ShowStatusToast(gApp.statusToast, kPictureBeyondLimitToast, 6.0f);
    }
}
