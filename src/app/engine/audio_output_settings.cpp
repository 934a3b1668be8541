/*
 * Keeps three things in step when the monitor output changes: the engine's atomics, the open
 * device stream and the choices remembered in AppState. ChooseMonitorFormat is the main path: it
 * stops the test noise, sets the engine's mode, reopens the stream, records the result and finally
 * reapplies the device's channel map. The routing functions edit the engine's map first and then
 * copy it into app.channelMaps, so the engine holds the working copy. The remaining functions are
 * small rules for labels, latency and list refreshing.
 */
#include "app/engine/audio_output_settings.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/engine/device_channel_map.h"
#include "app/engine/monitor_setup.h"
#include "audio/device/output_stream.h"
#include "audio/dsp/speaker_roles.h"
#include "audio/mix/monitor_records.h"
#include "export/render/output_format_info.h"
#include "project/pref_ranges.h"

// The last two rows share format 2, so format alone cannot identify a row; lookups must compare
// the binaural flag as well.
const MonitorFormatChoice kMonitorFormatChoices[kMonitorFormatChoiceCount] = {
    {"Stereo", 0, 2, false},
    {"5.1", 1, 6, false},
    {"7.1.4", 2, 12, false},
    {"Headphones (binaural)", 2, 2, true},
};

namespace {

constexpr int kStereoFormat = 0;
constexpr int kMinMonitorChannels = 2;
constexpr double kFallbackDeviceRate = 48000.0;

bool ValidChoice(int choice) { return choice >= 0 && choice < kMonitorFormatChoiceCount; }

}  // namespace

bool MonitorFormatEnabled(int choice, int deviceChannels) {
    if (!ValidChoice(choice)) return false;
    const MonitorFormatChoice& entry = kMonitorFormatChoices[choice];
    // The headphone row skips the channel test, so it stays available even on a device reporting a
    // single output.
    return entry.binaural || entry.channelsNeeded <= deviceChannels;
}

std::string MonitorFormatDisabledTooltip(int deviceChannels) {
    char text[64];
    std::snprintf(text, sizeof text, "This device only has %d output channels", deviceChannels);
    return text;
}

const char* MonitorFormatPreview(bool binaural, int monitorFormat) {
    for (const MonitorFormatChoice& entry : kMonitorFormatChoices) {
        // While binaural is on, monitorFormat is ignored and the headphone row matches on its flag
        // alone.
        if (entry.binaural == binaural && (binaural || entry.format == monitorFormat)) return entry.label;
    }
    return kMonitorFormatChoices[0].label;
}

bool MonitorFormatIsCurrent(int choice, bool binaural, int monitorFormat) {
    if (!ValidChoice(choice)) return false;
    const MonitorFormatChoice& entry = kMonitorFormatChoices[choice];
    return entry.binaural ? binaural : (!binaural && entry.format == monitorFormat);
}

void ChooseMonitorFormat(AppState& app, MixEngine& engine, AudioDevice& device, int choice) {
    const int deviceChannels = SelectedDeviceChannels(device);
    if (!MonitorFormatEnabled(choice, deviceChannels)) return;
    const MonitorFormatChoice& entry = kMonitorFormatChoices[choice];
    // Clears any identify noise first, so it does not carry on into the new format.
    engine.testNoise.requestedChannel.store(-1);
    // Stereo and headphones open as many channels as the device offers, within limits: one
    // reported output is raised to 2, and more than kMonitorChannels is cut to that.
    const int allChannels = std::clamp(deviceChannels, kMinMonitorChannels, kMonitorChannels);
    if (entry.binaural) {
        SetUpHeadphoneMonitor(engine);
        engine.binaural.store(true);
        // A failed reopen keeps the previous channel count, or the silent output, running: the
        // headphone settings stay on and play as soon as a stream carries them.
        SetMonitorChannelCount(device, allChannels);
        app.monitorLayout = entry.format;
        app.monitorBinaural = true;
    } else if (entry.format == kStereoFormat) {
        engine.binaural.store(false);
        engine.monitorFormat.store(kStereoFormat);
        SetMonitorChannelCount(device, allChannels);
        app.monitorLayout = kStereoFormat;
        app.monitorBinaural = false;
    } else {
        engine.binaural.store(false);
        engine.monitorFormat.store(entry.format);
        // The engine already holds the surround format at this point. If the reopen yields two
        // channels or fewer, both the engine and the saved layout have to go back to stereo
        // together.
        if (SetMonitorChannelCount(device, entry.channelsNeeded) > 2) {
            app.monitorLayout = entry.format;
        } else {
            engine.monitorFormat.store(kStereoFormat);
            app.monitorLayout = kStereoFormat;
        }
        app.monitorBinaural = false;
    }
    // Runs after every branch, once the reopen has been attempted, so the routing is applied to
    // the device as it now stands.
    ApplyDeviceChannelMap(device, app.channelMaps, engine);
}

std::vector<int> RoutingRoles(bool binaural, int monitorFormat) {
    // The headphone mix is tested first because its stored format is a surround one, yet it needs
    // only two routing rows.
    if (binaural || monitorFormat == kStereoFormat) return {kRoleL, kRoleR};
    return GetOutputFormatInfo(monitorFormat).channelOrder;
}

const char* SpeakerRoleLabel(int role) {
    static constexpr const char* kLabels[kMonitorChannels] = {"L",   "R",   "C",   "LFE", "Ls",  "Rs",
                                                                 "Lrs", "Rrs", "Ltf", "Rtf", "Ltr", "Rtr"};
    return role >= 0 && role < kMonitorChannels ? kLabels[role] : "?";
}

int RoutedChannel(const MixEngine& engine, int role, int openChannels) {
    if (role < 0 || role >= kMonitorChannels) return role;
    const int mapped = engine.channelMap[role].load(std::memory_order_relaxed);
    // A map entry beyond the open channels is ignored but not erased: with 2 channels open, role 1
    // mapped to 5 plays on 1, and returns to 5 once enough channels are open.
    return mapped >= 0 && mapped < openChannels ? mapped : role;
}

void StoreDeviceChannelMap(AppState& app, const MixEngine& engine, const AudioDevice& device, int roleCount) {
    // The clamp keeps the vector size from going negative and the reads inside the engine's map.
    const int count = std::clamp(roleCount, 0, kMonitorChannels);
    std::vector<int> map(count);
    for (int i = 0; i < count; ++i) map[i] = engine.channelMap[i].load(std::memory_order_relaxed);
    // Replaces the device's earlier map entirely, so entries from roleCount upward are not kept.
    app.channelMaps[DeviceChannelMapKey(device)] = std::move(map);
}

void SetRoutedChannel(AppState& app, MixEngine& engine, const AudioDevice& device, int role, int channel,
                      int roleCount) {
    if (role < 0 || role >= kMonitorChannels) return;
    engine.channelMap[role].store(channel, std::memory_order_relaxed);
    StoreDeviceChannelMap(app, engine, device, roleCount);
}

void ResetRouting(AppState& app, MixEngine& engine, const AudioDevice& device, int roleCount) {
    // Resets all roles, including those without a row in the current format, although only the
    // first roleCount are stored.
    for (int i = 0; i < kMonitorChannels; ++i) engine.channelMap[i].store(i, std::memory_order_relaxed);
    StoreDeviceChannelMap(app, engine, device, roleCount);
}

void ToggleIdentifyChannel(MixEngine& engine, int channel) {
    const int sounding = engine.testNoise.requestedChannel.load();
    // A value of -1 means no channel is sounding. Choosing a different channel moves the noise
    // there without an intermediate stop.
    engine.testNoise.requestedChannel.store(sounding == channel ? -1 : channel);
}

float ClampAvSyncOffsetMs(float milliseconds) {
    return std::clamp(milliseconds, kAvSyncOffsetMsRange.lo, kAvSyncOffsetMsRange.hi);
}

double AutomaticCompensationMs(const AudioDevice& device) {
    if (device.latencyFrames < 1) return 0.0;
    // The fallback avoids dividing by zero when the rate is unknown: 480 frames then count as 10
    // ms.
    const double rate = device.deviceRate >= 1 ? device.deviceRate : kFallbackDeviceRate;
    return device.latencyFrames / rate * 1000.0;
}

bool DeviceListRefreshDue(DeviceListRefreshTimer& timer, bool comboOpen, float frameSeconds) {
    if (!comboOpen) {
        // Forgetting the open state makes the next opening refresh at once, whatever time had
        // built up before.
        timer.comboWasOpen = false;
        return false;
    }
    if (!timer.comboWasOpen) {
        timer.comboWasOpen = true;
        timer.secondsOpen = 0;
        return true;
    }
    timer.secondsOpen += std::max(frameSeconds, 0.0f);
    // The comparison is strict. With frames of 0.5 s, the opening frame returns true, the sixth
    // after it reaches exactly 3.0 and returns false, and the seventh returns true and restarts
    // the count.
    if (timer.secondsOpen <= kDeviceListRefreshSeconds) return false;
    timer.secondsOpen = 0;
    return true;
}
