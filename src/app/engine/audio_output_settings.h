#pragma once
// The window-free half of the Settings tab's audio output section: the monitor formats a device
// can carry, the switch between them, channel identification, the role-to-channel routing with its
// saved maps, the picture/sound offset and when the device list is enumerated again.
//
// Device enumeration probes the sound system (ALSA opens every card), which can take a noticeable
// part of a second. The list is therefore enumerated only while the user looks at it: in the frame
// the output combo opens and then at most every kDeviceListRefreshSeconds while it stays open. A
// frame with the combo closed never enumerates; the monitor format rules read the list kept from
// the last enumeration (or from the device's start-up).
//
// UI thread only. The functions change the engine's monitor fields (atomics, or under the engine
// mutex for the headphone virtualiser) and reopen the stream through the device's own functions;
// none of them writes the preferences file, which the caller saves afterwards.

#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"

// One entry of the monitor format combo.
struct MonitorFormatChoice {
    const char* label;
    int format;          // OutputFormat
    int channelsNeeded;
    bool binaural;
};

constexpr int kMonitorFormatChoiceCount = 4;
// "Stereo", "5.1", "7.1.4", "Headphones (binaural)", in the combo's order.
extern const MonitorFormatChoice kMonitorFormatChoices[kMonitorFormatChoiceCount];

constexpr const char* kMonitorReopenFailed = "Could not reopen the audio device for this monitor format";

// Whether choice can be picked on a device with that many outputs (the headphone mix always can).
bool MonitorFormatEnabled(int choice, int deviceChannels);
// The tooltip of a format the device cannot carry: "This device only has %d output channels".
std::string MonitorFormatDisabledTooltip(int deviceChannels);
// The combo's preview: the headphone label while binaural, else the label of the speaker format
// equal to monitorFormat ("Stereo" when none is).
const char* MonitorFormatPreview(bool binaural, int monitorFormat);
// Whether the combo marks choice as the current format.
bool MonitorFormatIsCurrent(int choice, bool binaural, int monitorFormat);

// Switches the monitor to choice (an index of kMonitorFormatChoices): sets the engine's format and
// headphone mix, reopens the stream with the channels the format needs and records the outcome in
// monitorLayout and monitorBinaural, then applies the device's saved channel map. A speaker format
// the device does not deliver falls back to stereo. A reopen that fails leaves the stream running
// on the previous channel count (or the silent output) with kMonitorReopenFailed in statusMessage.
// Does nothing for a choice out of range or disabled on this device.
void ChooseMonitorFormat(AppState& app, MixEngine& engine, AudioDevice& device, int choice);

// The speaker role of each routing row: L and R for stereo and the headphone mix, else the channel
// order of the monitor format.
std::vector<int> RoutingRoles(bool binaural, int monitorFormat);
// "L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs", "Ltf", "Rtf", "Ltr", "Rtr"; "?" for any other.
const char* SpeakerRoleLabel(int role);
// The device channel a role plays on: its channel map entry when within 0..openChannels-1, else
// the role itself.
int RoutedChannel(const MixEngine& engine, int role, int openChannels);

// Sets the channel map entry of role (nothing for a role outside the map) and stores the map.
void SetRoutedChannel(AppState& app, MixEngine& engine, const AudioDevice& device, int role, int channel,
                      int roleCount);
// Sets every entry of the map to its own index and stores the map.
void ResetRouting(AppState& app, MixEngine& engine, const AudioDevice& device, int roleCount);
// The saved map of the open device (DeviceChannelMapKey) becomes the first roleCount entries of
// the engine's map.
void StoreDeviceChannelMap(AppState& app, const MixEngine& engine, const AudioDevice& device, int roleCount);

// Identify: sounds the test noise on channel, or stops it when that channel already sounds.
void ToggleIdentifyChannel(MixEngine& engine, int channel);

// The offset clamped to the stored range, -500 .. 500 ms.
float ClampAvSyncOffsetMs(float milliseconds);
// "Automatic Compensation": the device's output latency in milliseconds (0 when unknown).
double AutomaticCompensationMs(const AudioDevice& device);

constexpr float kDeviceListRefreshSeconds = 3.0f;

// The enumeration schedule of the output combo (see the note at the top).
struct DeviceListRefreshTimer {
    bool comboWasOpen = false;
    float secondsOpen = 0;  // since the last enumeration while open
};
// Called once a frame with whether the combo is open this frame; true when the list is to be
// enumerated now.
bool DeviceListRefreshDue(DeviceListRefreshTimer& timer, bool comboOpen, float frameSeconds);
