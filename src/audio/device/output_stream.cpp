/*
 * Moves the one output stream between devices, rates and channel counts. OpenAudioStream closes
 * the old stream, chooses a rate and channel count from what the device reports, opens, fills in
 * the device record, sizes the rings and starts the stream last, so the callback finds a complete
 * record. SetMonitorChannelCount wraps that in a transport pause and falls back first to the
 * previous channel count, then to the silent device. OpenAudioStream takes streamMutex itself, so
 * its callers must not hold it.
 */
#include "audio/device/output_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "audio/device/audio_stream_callback.h"

namespace {

constexpr int kMinRingFrames = 64;
constexpr int kRingHeadroomFrames = 7;  // the cubic's look-ahead plus rounding of the ratio

// With 44100 and 48000 listed and 48000 preferred, a 96000 Hz project runs at 48000. With no list
// and no preferred rate the project rate is tried anyway, and the back-end decides.
int ChooseStreamRate(const BackendDeviceInfo& info, int projectRate) {
    const std::vector<int>& rates = info.sampleRates;
    if (std::find(rates.begin(), rates.end(), projectRate) != rates.end()) return projectRate;
    if (info.preferredRate > 0) return info.preferredRate;
    if (!rates.empty()) return rates.back();
    return projectRate;
}

// Six channels requested give 6 on a device with 8 outputs but 2 on one with 4: a partial layout
// is not opened. A mono device gives 1.
int ChooseChannelCount(int requested, int deviceOutputs) {
    int channels = std::max(requested, 2);
    if (deviceOutputs < channels) channels = std::min(deviceOutputs, 2);
    return channels;
}

// Enough project-rate frames for one granted buffer at the stream's ratio, so the callback does
// not grow the rings.
int RingFrames(int projectRate, int deviceRate, unsigned int bufferFrames) {
    // The ratio is held at 1 or more, so a device faster than the project still gets a full
    // buffer's worth. For 512 frames, 96000 to 48000 Hz needs 2 * 512 + 7 = 1031 frames and 44100
    // to 48000 Hz needs 519.
    const double ratio = std::max(1.0, static_cast<double>(projectRate) / deviceRate);
    const int needed = static_cast<int>(std::ceil(ratio * bufferFrames)) + kRingHeadroomFrames;
    return std::max(kMinRingFrames, needed);
}

// Leaves the device's own fields alone, so a failed attempt needs no undoing. The stream keeps the
// address of device, which must not move while the stream is open.
bool TryOpen(AudioDevice& device, uint32_t deviceId, int channels, int rate, unsigned int& granted) {
    BackendStreamRequest request;
    request.deviceId = deviceId;
    request.channels = channels;
    request.sampleRate = rate;
    request.bufferFrames = kStreamBufferFrames;
    request.streamName = kStreamName;
    request.callback = AudioStreamCallback;
    request.userData = &device;
    std::string error;
    if (device.backend->OpenStream(request, granted, error)) return true;
    std::printf("[Audio] Could not open device %u at %d Hz with %d channels: %s\n", deviceId, rate, channels,
                error.c_str());
    return false;
}

// Reads both rates and bufferFrames from the record, so those must be set first. The rings start
// silent with one frame already counted as held.
void ResetRings(AudioDevice& device, int channels) {
    const int frames = RingFrames(device.projectRate, device.deviceRate, device.bufferFrames);
    device.phase = 0.0;
    device.buffered = 1;
    device.ringLeft.assign(frames, 0.0f);
    device.ringRight.assign(frames, 0.0f);
    device.ringInterleaved.assign(static_cast<size_t>(frames) * std::max(channels, 1), 0.0f);
    device.framesPulled.store(0);
    device.framesPlayed.store(0);
}

int LatencyFrames(AudioBackend& backend, unsigned int bufferFrames, int rate) {
    if (bufferFrames < 1 || rate < 1) return 0;
    const int period = backend.OutputPeriodFrames();
    // A negative period means the back-end reports none, and 10 ms stands in: 512 frames at 48000
    // Hz become 512 + 480 = 992.
    return static_cast<int>(bufferFrames) + (period >= 0 ? period : rate / 100);
}

void CheckHardwareRate(AudioDevice& device) {
    device.hardwareRate = device.backend->HardwareMixRate(device.deviceId);
    if (device.hardwareRate <= 0 || device.hardwareRate == device.deviceRate) return;
    char text[256];
    std::snprintf(text, sizeof text,
                  "Device is running at %d Hz, not %d Hz - the system is resampling. Set the device to %d Hz "
                  "for a clean path.",
                  device.hardwareRate, device.deviceRate, device.deviceRate);
    device.statusMessage = text;
    std::printf("[Audio] Rate mismatch: stream opened at %d Hz, hardware mix format is %d Hz (OS-side "
                "sample-rate conversion is active).\n",
                device.deviceRate, device.hardwareRate);
}

// The fields OpenAudioStream overwrites before it knows that the stream starts. Another field set
// at that point must also be added here, in SettingsOf and in Restore. The rings are left out
// because the next open sizes them again.
struct StreamSettings {
    uint32_t deviceId;
    int projectRate;
    int deviceRate;
    int channels;
    uint32_t bufferFrames;
};

StreamSettings SettingsOf(const AudioDevice& device) {
    return {device.deviceId, device.projectRate, device.deviceRate, device.channels, device.bufferFrames};
}

void Restore(AudioDevice& device, const StreamSettings& settings) {
    device.deviceId = settings.deviceId;
    device.projectRate = settings.projectRate;
    device.deviceRate = settings.deviceRate;
    device.channels = settings.channels;
    device.bufferFrames = settings.bufferFrames;
}

}  // namespace

bool OpenAudioStream(AudioDevice& device, uint32_t deviceId, int projectRate) {
    std::lock_guard<std::mutex> lock(device.streamMutex);
    if (!device.backend) return false;
    AudioBackend& backend = *device.backend;
    // The callback does not take streamMutex, so the lock alone does not keep it out: the stream
    // has to be stopped before the fields and rings change.
    backend.StopStream();
    backend.CloseStream();
    // Stays false on every failing return below, which is what KeepSilentOutputRunning tests.
    device.streamOpen = false;

    BackendDeviceInfo info;
    // A device that cannot be probed is taken to have two outputs and no rate list.
    if (!backend.DeviceInfo(deviceId, info)) info.outputChannels = 2;
    const int rate = ChooseStreamRate(info, projectRate);
    int channels = ChooseChannelCount(device.channelsRequested, info.outputChannels);

    unsigned int granted = 0;
    if (!TryOpen(device, deviceId, channels, rate, granted)) {
        if (channels == 2) return false;
        channels = 2;
        if (!TryOpen(device, deviceId, channels, rate, granted)) return false;
    }

    // A stream that does not start leaves the previous device and rate to be reopened.
    const StreamSettings previous = SettingsOf(device);
    device.deviceId = deviceId;
    device.projectRate = projectRate;
    device.deviceRate = rate;
    device.channels = channels;
    device.bufferFrames = granted;
    ResetRings(device, channels);

    std::string error;
    if (!backend.StartStream(error)) {
        std::printf("[Audio] Could not start the stream on device %u: %s\n", deviceId, error.c_str());
        backend.CloseStream();
        Restore(device, previous);
        return false;
    }
    device.latencyFrames = LatencyFrames(backend, device.bufferFrames, rate);
    device.streamOpen = true;
    // Cleared before the rate check, which may put its warning here.
    device.statusMessage.clear();
    CheckHardwareRate(device);
    return true;
}

void RefreshAudioDeviceList(AudioDevice& device) {
    if (!device.backend) return;
    AudioBackend& backend = *device.backend;
    device.devices.clear();
    const std::vector<uint32_t> ids = backend.DeviceIds();
    const uint32_t defaultId = backend.DefaultOutputDevice();
    for (uint32_t id : ids) {
        BackendDeviceInfo info;
        if (!backend.DeviceInfo(id, info) || info.outputChannels < 2) continue;
        device.devices.push_back({id, info.name, id == defaultId, info.outputChannels});
    }
    device.selectedIndex = 0;
    // The rebuilt list can have a different order, so the open device is found again by id and not
    // by its old index.
    for (size_t i = 0; i < device.devices.size(); ++i) {
        if (device.devices[i].id == device.deviceId) device.selectedIndex = static_cast<int>(i);
    }
}

bool PauseTransportForReopen(AudioDevice& device) {
    // The exchange reads and clears the flag in one step, so a change made by another thread in
    // between is not lost.
    return device.playingFlag && device.playingFlag->exchange(false);
}

void ResumeTransportAfterReopen(AudioDevice& device, bool wasPlaying) {
    if (wasPlaying && device.playingFlag) device.playingFlag->store(true);
}

bool KeepSilentOutputRunning(AudioDevice& device) {
    if (device.streamOpen) return true;
    BackendDeviceInfo info;
    // Asked first because OpenAudioStream would take an unknown device to have two outputs and try
    // it.
    if (!device.backend || !device.backend->DeviceInfo(kSilentOutputDeviceId, info)) return false;
    // A successful open empties statusMessage, which would hide why the real device was lost.
    const std::string message = device.statusMessage;
    const bool opened = OpenAudioStream(device, kSilentOutputDeviceId, device.projectRate);
    device.statusMessage = message;
    if (!opened) return false;
    for (size_t i = 0; i < device.devices.size(); ++i) {
        if (device.devices[i].id == kSilentOutputDeviceId) device.selectedIndex = static_cast<int>(i);
    }
    std::printf("[Audio] Playing silently in real time\n");
    return true;
}

int SetMonitorChannelCount(AudioDevice& device, int channels) {
    const int previous = device.channelsRequested;
    // Has to be set before the reopen, which reads the count from the record.
    device.channelsRequested = channels;
    const bool wasPlaying = PauseTransportForReopen(device);
    if (!OpenAudioStream(device, device.deviceId, device.projectRate)) {
        device.channelsRequested = previous;
        if (!OpenAudioStream(device, device.deviceId, device.projectRate)) KeepSilentOutputRunning(device);
        // Set after the reopen, which empties the message on success.
        device.statusMessage = "Could not reopen the audio device for this monitor format";
    }
    ResumeTransportAfterReopen(device, wasPlaying);
    // Can be lower than requested without an error: 6 asked for on a stereo device opens and
    // returns 2.
    return device.channels;
}
