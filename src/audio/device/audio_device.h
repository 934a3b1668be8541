#pragma once
// The life of the one output device: opened at start-up on the default output, switched to another
// device or project rate, recovered when the system stops its stream, and closed at shut-down. The
// record, and which thread touches what of it, is described in audio/device/device_record.h. UI
// thread only.

#include <atomic>
#include <memory>

#include "audio/device/audio_backend.h"
#include "audio/device/device_record.h"

// The output device, built before main runs and alive until exit.
extern AudioDevice gDevice;

// Start-up: takes the render callbacks and the transport flag, lists the devices of the audio
// library and opens the default output for projectRate. When no device opens, statusMessage is
// "Could not open audio device" and the silent output runs the callback in real time instead.
void OpenAudioDevice(AudioDevice& device, RenderStereoCallback renderStereo, std::atomic<bool>* playingFlag,
                     int projectRate, RenderInterleavedCallback renderInterleaved);
// The same on a given back-end (tests pass a fake device list).
void OpenAudioDeviceOn(AudioDevice& device, std::unique_ptr<AudioBackend> backend,
                       RenderStereoCallback renderStereo, std::atomic<bool>* playingFlag, int projectRate,
                       RenderInterleavedCallback renderInterleaved);

// Shut-down: clears streamOpen, stops and closes the stream and releases the back-end.
void CloseAudioDevice(AudioDevice& device);

// Opens entry `index` of devices, pausing the transport meanwhile. Does nothing for an index out
// of range or the device already open. On failure the previous device is reopened.
void SwitchOutputDevice(AudioDevice& device, int index);

// Reopens the open device for another project rate. When the device refuses, the previous rate
// is reopened and statusMessage says so.
void SetDeviceSampleRate(AudioDevice& device, int rate);

// Recovery poll: when the stream should run but the system stopped it, moves to the default
// device, or reports the loss.
void HandleDeviceLost(AudioDevice& device);
