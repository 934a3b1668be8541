#pragma once
// The one output device as far as the program entry needs it: opened once at start-up with the two
// render callbacks, closed at shut-down. A device that cannot be opened leaves the program silent.

#include <atomic>
#include <functional>
#include <string>

using RenderStereoCallback = std::function<void(float* left, float* right, int frames)>;
using RenderInterleavedCallback = std::function<void(float* output, int channels, int frames)>;

struct AudioDevice {
    RenderStereoCallback renderStereo;
    RenderInterleavedCallback renderInterleaved;
    std::atomic<bool>* playingFlag = nullptr;
    int projectRate = 0;
    bool streamOpen = false;
    std::string statusMessage;  // last device message for the user; empty when none
};

extern AudioDevice gDevice;

// Takes the callbacks and opens the default output for the project rate. On failure statusMessage
// says so and the program runs on without sound.
void OpenAudioDevice(AudioDevice& device, RenderStereoCallback renderStereo, std::atomic<bool>* playingFlag,
                     int projectRate, RenderInterleavedCallback renderInterleaved);

// Stops and closes the stream and releases the audio library.
void CloseAudioDevice(AudioDevice& device);
