/*
 * Brings the mix engine and the output device in line with the stored monitor choice.
 * SetUpMonitorFromPrefs goes one of three ways: headphones, a speaker layout or plain device
 * output. Each sets channelsRequested before the device is reopened, since the reopening works
 * from that field.
 */
#include "app/monitor_setup.h"

#include <algorithm>
#include <mutex>

#include "app/app_state.h"
#include "audio/audio_device.h"
#include "audio/headphone_virtualizer.h"
#include "audio/mix_engine.h"
#include "audio/output_stream.h"

namespace {

constexpr int kMonitorStereo = 0;  // OutputFormat
constexpr int kMonitor714 = 2;
constexpr int kMaxMonitorChannels = 12;
constexpr int kDefaultEngineRate = 48000;

// Output channels of the chosen device: 2 without a valid choice or below 3, at most 12.
int DeviceChannelCount(const AudioDevice& device) {
    const int index = device.selectedIndex;
    if (index < 0 || index >= static_cast<int>(device.devices.size())) return 2;
    const int channels = device.devices[index].outputChannels;
    return channels < 3 ? 2 : std::min(channels, kMaxMonitorChannels);
}

// Reopens the open device with the channels now requested, the transport paused meanwhile.
void ReopenForMonitorFormat() {
    AudioDevice& device = gDevice;
    std::atomic<bool>* playing = device.playingFlag;
    // The exchange pauses the transport and remembers its state in one step; the state is put back
    // even when the reopening fails.
    const bool wasPlaying = playing != nullptr && playing->exchange(false);
    const bool opened = OpenAudioStream(device, device.deviceId, device.projectRate);
    if (playing != nullptr) playing->store(wasPlaying);
    if (!opened) device.statusMessage = "Could not reopen the audio device for this monitor format";
}

// The twelve roles are the 7 + 1 + 4 speakers of the layout. The format is stored only after the
// virtualiser is ready, so the stream does not meet the new format with an unprepared virtualiser.
void SetUpHeadphoneMonitor() {
    MixEngine& engine = gEngine;
    const int rate = engine.sampleRate > 0 ? engine.sampleRate : kDefaultEngineRate;
    SpeakerLayout layout{"7.1.4", {}};
    for (int role = 0; role < kMaxMonitorChannels; ++role) layout.roles.push_back(role);
    {
        // The stream thread renders through the virtualiser.
        std::lock_guard<std::mutex> lock(engine.mutex);
        SetupHeadphoneVirtualizer(engine.virtualizer, layout, rate);
        ResetHeadphoneVirtualizer(engine.virtualizer);
        SetupEarlyReflections(engine.reflections, rate);
        engine.virtualSpeakerCount = kMaxMonitorChannels;
    }
    engine.monitorFormat.store(kMonitor714);
}

}  // namespace

void SetUpMonitorFromPrefs() {
    AppState& app = gApp;
    AudioDevice& device = gDevice;
    const int deviceChannels = DeviceChannelCount(device);
    if (app.monitorBinaural) {
        SetUpHeadphoneMonitor();
        // The twelve speakers are virtual, so the device is asked only for its own count: a device
        // with 8 outputs gets 8, one with 32 gets 12.
        device.channelsRequested = deviceChannels;
        ReopenForMonitorFormat();
        gEngine.binaural.store(true);
    } else if (app.monitorLayout == 1 || app.monitorLayout == 2) {
        gEngine.monitorFormat.store(app.monitorLayout);
        device.channelsRequested = app.monitorLayout == 1 ? 6 : 12;
        ReopenForMonitorFormat();
        // The device may open with fewer channels than requested. If 6 were asked for and 2 came,
        // both the engine and the stored layout fall back to stereo.
        if (device.channels <= 2) {
            gEngine.monitorFormat.store(kMonitorStereo);
            app.monitorLayout = 0;
        }
    } else {
        device.channelsRequested = deviceChannels;
        ReopenForMonitorFormat();
    }
}
