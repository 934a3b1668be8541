#pragma once
// Opening the output stream for a device and a project rate, the list of output devices, and the
// channel count that the monitor format needs. UI thread only.

#include <cstdint>

#include "audio/device/device_record.h"

constexpr unsigned int kStreamBufferFrames = 512;  // asked for; the device grants its own
constexpr const char* kStreamName = "Quorvane";

// Closes a running stream and opens deviceId for projectRate: the project rate when the device
// lists it, else its preferred rate, else its last listed rate; max(channelsRequested, 2) channels,
// or 2 when the device has fewer, with one retry at 2 channels. On success the rings are sized
// and zeroed, the stream runs and statusMessage is empty or warns that the system resamples.
// Returns false, with no stream running, when nothing opened; the caller reports that.
bool OpenAudioStream(AudioDevice& device, uint32_t deviceId, int projectRate);

// Lists the back-end's devices that have at least 2 outputs; selectedIndex follows deviceId (0
// when it is not listed).
void RefreshAudioDeviceList(AudioDevice& device);

// Reopens the stream with `channels` requested, the transport paused meanwhile. When that fails
// statusMessage says so and the previous channel count is reopened. Returns the channels open.
int SetMonitorChannelCount(AudioDevice& device, int channels);

// Clears the transport flag for a reopen; returns whether it was playing.
bool PauseTransportForReopen(AudioDevice& device);
// Sets the transport flag again when it was playing before the reopen.
void ResumeTransportAfterReopen(AudioDevice& device, bool wasPlaying);

// When no stream runs after a failed open or reopen, moves to the back-end's silent device so the
// transport keeps moving; statusMessage is kept. False when there is no silent device either.
bool KeepSilentOutputRunning(AudioDevice& device);
