#include "audio/audio_device.h"

#include <cstdio>
#include <utility>

AudioDevice gDevice;

// Interim: reports that no output is available until the audio device lands.
void OpenAudioDevice(AudioDevice& device, RenderStereoCallback renderStereo, std::atomic<bool>* playingFlag,
                     int projectRate, RenderInterleavedCallback renderInterleaved) {
    device.renderStereo = std::move(renderStereo);
    device.renderInterleaved = std::move(renderInterleaved);
    device.playingFlag = playingFlag;
    device.projectRate = projectRate;
    device.streamOpen = false;
    device.statusMessage = "Could not open audio device";
    std::printf("[Audio] Audio output is not available yet\n");
}

// Interim: nothing is open until the audio device lands.
void CloseAudioDevice(AudioDevice& device) {
    device.streamOpen = false;
}
