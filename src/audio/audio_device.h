#pragma once
// The one output device as far as the program entry needs it: opened once at start-up with the two
// render callbacks, closed at shut-down. A device that cannot be opened leaves the program silent.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using RenderStereoCallback = std::function<void(float* left, float* right, int frames)>;
using RenderInterleavedCallback = std::function<void(float* output, int channels, int frames)>;

struct AudioDeviceEntry {
    uint32_t id = 0;
    std::string name;
    bool isDefault = false;
    int outputChannels = 0;
};

struct AudioDevice {
    RenderStereoCallback renderStereo;
    RenderInterleavedCallback renderInterleaved;
    std::atomic<bool>* playingFlag = nullptr;
    uint32_t deviceId = 0;                 // the open device
    int projectRate = 0;
    int channelsRequested = 2;             // what the monitor format needs; 2 when below 2
    int channels = 0;                      // channels of the open stream
    std::vector<AudioDeviceEntry> devices; // outputs with at least 2 channels
    int selectedIndex = 0;                 // index of the open device in devices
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
