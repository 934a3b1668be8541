#pragma once
// The record of the one output device: the back-end with its device list, the open stream, and the
// bridge from the project rate the engine renders at to the rate the device runs at. The stream
// callback pulls project-rate blocks through two render callbacks and converts them by four-point
// cubic interpolation over small rings, so the mix itself never resamples.
//
// Threads: everything here runs on the UI thread except AudioStreamCallback. The callback reads
// the device fields without a lock; they change only while the stream is closed, under
// streamMutex. It alone touches the rings, phase and buffered while the stream runs, and the two
// frame counters are atomics because the diagnostics line reads them from the UI thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/device/audio_backend.h"

// Fills two planar project-rate blocks: (left, right, frames).
using RenderStereoCallback = std::function<void(float* left, float* right, int frames)>;
// Fills one interleaved project-rate block: (output, channels, frames).
using RenderInterleavedCallback = std::function<void(float* output, int channels, int frames)>;

struct AudioDeviceEntry {
    uint32_t id = 0;
    std::string name;
    bool isDefault = false;
    int outputChannels = 0;
};

struct AudioDevice {
    std::unique_ptr<AudioBackend> backend;  // the audio library with our silent output beside it
    RenderStereoCallback renderStereo;
    RenderInterleavedCallback renderInterleaved;
    std::atomic<bool>* playingFlag = nullptr;  // the engine's transport flag
    uint32_t deviceId = 0;                 // the open device
    int projectRate = 0;                   // rate the stream was opened for
    int deviceRate = 0;                    // rate the stream runs at
    int channelsRequested = 2;             // what the monitor format needs; 2 when below 2
    int channels = 0;                      // channels of the open stream
    uint32_t bufferFrames = 0;             // frames per callback as granted
    int hardwareRate = 0;                  // the system mixer's rate; 0 when not reported
    std::vector<AudioDeviceEntry> devices; // outputs with at least 2 channels
    int selectedIndex = 0;                 // index of the open device in devices
    std::mutex streamMutex;                // held while the stream is closed and reopened
    bool streamOpen = false;               // a stream was opened and should be running
    std::string statusMessage;             // last device message for the user; empty when none
    float lossPollSeconds = 0.0f;          // frame time since the last HandleDeviceLost poll
    int latencyFrames = 0;                 // output latency at deviceRate
    // Rate conversion, owned by the stream callback while the stream runs.
    double phase = 0.0;                    // fractional read position, project-rate frames
    int buffered = 0;                      // project-rate frames held in the rings
    std::vector<float> ringLeft;
    std::vector<float> ringRight;
    std::vector<float> ringInterleaved;    // channels floats per frame
    std::atomic<int64_t> framesPulled{0};  // project-rate frames rendered while resampling
    std::atomic<int64_t> framesPlayed{0};  // device frames produced while resampling

    // Stops a stream still running, before the rings it renders into go away.
    ~AudioDevice();
};
