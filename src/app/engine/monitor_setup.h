#pragma once
// The monitor output that the stored monitor preferences ask for, and the outputs of the chosen
// device that it can use.

struct AudioDevice;
struct MixEngine;

// Output channels of the selected list entry; 2 when the selection is not a listed device.
int SelectedDeviceChannels(const AudioDevice& device);

// Prepares the headphone mix: the virtualiser over the 7.1.4 speakers and its early reflections at
// the engine's rate (48000 when it has none), under the engine mutex; the monitor format becomes
// 7.1.4. The caller sets the binaural switch and reopens the stream.
void SetUpHeadphoneMonitor(MixEngine& engine);

// Sets up the monitor format and reopens the output for it: the headphone monitor, 5.1 or 7.1.4
// when the device has the channels (else stereo again), or stereo on the device's own channels.
// A failed reopen leaves its message in the device's statusMessage and the previous channel
// count, or else the silent output, running.
void SetUpMonitorFromPrefs();
