/*
 * Drives the output device through its back-end: open, switch, change rate, recover, close. Each
 * reopening path tries the wanted stream first, then a fallback, and ends on the silent output, so
 * that the render callback keeps being called. SwitchOutputDevice and SetDeviceSampleRate put the
 * reopen between pausing and resuming the transport. The status message is written after the last
 * open, because a successful open empties it.
 */
#include "audio/device/audio_device.h"

#include <cstdio>
#include <utility>

#include "audio/device/output_stream.h"

AudioDevice gDevice;

// Covers an exit without CloseAudioDevice, which would have left backend null. The stream has to
// stop here, before the members are destroyed, because its callback reads the rings and render
// functions.
AudioDevice::~AudioDevice() {
    if (!backend) return;
    backend->StopStream();
    backend->CloseStream();
}

namespace {

// Returns -1 for an id that is not listed; callers then leave selectedIndex as it was.
int IndexOfDevice(const AudioDevice& device, uint32_t id) {
    for (size_t i = 0; i < device.devices.size(); ++i) {
        if (device.devices[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

bool OnSilentOutput(const AudioDevice& device) {
    return device.streamOpen && device.deviceId == kSilentOutputDeviceId;
}

}  // namespace

void OpenAudioDevice(AudioDevice& device, RenderStereoCallback renderStereo, std::atomic<bool>* playingFlag,
                     int projectRate, RenderInterleavedCallback renderInterleaved) {
    OpenAudioDeviceOn(device, WithSilentOutput(MakeRtAudioBackend()), std::move(renderStereo), playingFlag,
                      projectRate, std::move(renderInterleaved));
}

void OpenAudioDeviceOn(AudioDevice& device, std::unique_ptr<AudioBackend> backend,
                       RenderStereoCallback renderStereo, std::atomic<bool>* playingFlag, int projectRate,
                       RenderInterleavedCallback renderInterleaved) {
    // The old stream must be stopped before the render functions below are replaced, since its
    // callback may be calling them.
    CloseAudioDevice(device);
    device.renderStereo = std::move(renderStereo);
    device.renderInterleaved = std::move(renderInterleaved);
    device.playingFlag = playingFlag;
    device.projectRate = projectRate;
    device.backend = std::move(backend);
    if (!device.backend) {
        device.statusMessage = "Could not open audio device";
        return;
    }
    RefreshAudioDeviceList(device);
    const uint32_t id = device.backend->DefaultOutputDevice();
    const int index = IndexOfDevice(device, id);
    if (index >= 0) device.selectedIndex = index;
    const bool opened = OpenAudioStream(device, id, projectRate);
    if (!opened) KeepSilentOutputRunning(device);
    // Opening the silent device succeeds technically but still counts as a failure for the user,
    // so both cases show the message.
    if (!opened || OnSilentOutput(device)) {
        device.statusMessage = "Could not open audio device";
        std::printf("[Audio] Could not open audio device\n");
    }
}

void CloseAudioDevice(AudioDevice& device) {
    device.streamOpen = false;
    if (!device.backend) return;
    {
        // StopStream returns once the callback no longer runs, so the back-end can be released
        // after this block.
        std::lock_guard<std::mutex> lock(device.streamMutex);
        device.backend->StopStream();
        device.backend->CloseStream();
    }
    device.backend.reset();
}

void SwitchOutputDevice(AudioDevice& device, int index) {
    if (index < 0 || index >= static_cast<int>(device.devices.size())) return;
    // A copy, so the id and name stay usable whatever the reopen does to the list.
    const AudioDeviceEntry entry = device.devices[index];
    if (entry.id == device.deviceId) return;
    const bool wasPlaying = PauseTransportForReopen(device);
    if (OpenAudioStream(device, entry.id, device.projectRate)) {
        device.selectedIndex = index;
    } else {
        // deviceId still names the previous device: only a successful open replaces it.
        if (!OpenAudioStream(device, device.deviceId, device.projectRate)) KeepSilentOutputRunning(device);
        // Set after the reopen, which empties the message on success.
        device.statusMessage = "Could not open \"" + entry.name + "\" - trying the previous device";
    }
    ResumeTransportAfterReopen(device, wasPlaying);
}

void SetDeviceSampleRate(AudioDevice& device, int rate) {
    if (rate == device.projectRate) return;
    if (!device.backend) {
        device.projectRate = rate;  // nothing to reopen; the next open uses it
        return;
    }
    const bool wasPlaying = PauseTransportForReopen(device);
    // The fallback below passes device.projectRate, which must still hold the old rate after a
    // refusal.
    if (!OpenAudioStream(device, device.deviceId, rate)) {
        if (!OpenAudioStream(device, device.deviceId, device.projectRate)) KeepSilentOutputRunning(device);
        device.statusMessage = "The audio device refused this sample rate";
    }
    ResumeTransportAfterReopen(device, wasPlaying);
}

void HandleDeviceLost(AudioDevice& device) {
    // The usual poll ends here: no back-end, no stream meant to run, or a stream that is still
    // running.
    if (!device.backend || !device.streamOpen || device.backend->IsStreamRunning()) return;
    std::printf("[Audio] Output stream stopped by the system; reopening the default device\n");
    device.streamOpen = false;
    // The list is read again before choosing, as the lost device may be gone and the positions of
    // the others may have shifted.
    RefreshAudioDeviceList(device);
    const uint32_t id = device.backend->DefaultOutputDevice();
    const bool opened = OpenAudioStream(device, id, device.projectRate);
    if (opened) {
        const int index = IndexOfDevice(device, id);
        if (index >= 0) device.selectedIndex = index;
    }
    // Landing on the silent device is reported as a loss, although its stream opened.
    if (opened && !OnSilentOutput(device)) {
        device.statusMessage = "Audio device disconnected - switched to default";
        return;
    }
    // With no device left the silent output keeps the transport moving; the poll stops there.
    device.statusMessage = "Audio device lost - could not reopen";
    KeepSilentOutputRunning(device);
}
