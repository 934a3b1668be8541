#pragma once
// A back-end over a device list that the test writes: it records every open, refuses what the
// test tells it to, and runs the stream callback only when the test pumps it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/device/audio_backend.h"

struct FakeOutputDevice {
    uint32_t id = 0;
    std::string name;
    int outputChannels = 2;
    std::vector<int> sampleRates;
    int preferredRate = 0;
    bool probeFails = false;
    std::vector<int> refusedChannels;  // opens with these channel counts fail
    std::vector<int> refusedRates;  // opens at these rates fail
    bool refusesOpen = false;
    bool startFails = false;
    int hardwareRate = 0;
};

struct FakeStreamOpen {
    uint32_t deviceId = 0;
    int channels = 0;
    int rate = 0;
    bool succeeded = false;
    bool playingAtOpen = false;  // the watched transport flag when the open was tried
};

struct FakeBackendState {
    std::vector<FakeOutputDevice> devices;
    uint32_t defaultId = 0;
    unsigned int grantedFrames = 0;  // 0 grants what was asked
    int periodFrames = -1;
    std::string apiName = "fake";
    std::atomic<bool>* watchedPlaying = nullptr;
    // What happened.
    std::vector<FakeStreamOpen> opens;
    bool open = false;
    bool running = false;  // a test clears it to play a device the system stopped
    BackendStreamRequest request;
    unsigned int frames = 0;
    int enumerations = 0;  // calls listing the devices
};

std::unique_ptr<AudioBackend> MakeFakeBackend(std::shared_ptr<FakeBackendState> state);

// Runs the open stream's callback for `blocks` buffers; returns the last buffer's samples.
std::vector<float> PumpFakeStream(FakeBackendState& state, int blocks);
