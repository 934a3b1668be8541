#pragma once
// The small interface between the output device and whatever plays the sound: the audio library
// (RtAudio on JACK, PulseAudio or ALSA), our silent real-time output, or a test's fake device list.
// No call throws; failures come back as false with an error text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The stream callback, in the audio library's own signature so it can be handed over unchanged:
// (interleaved float output, input, frames, stream time in seconds, status flags, user data).
// Returns 0 to keep the stream running.
using AudioStreamCallbackFn = int (*)(void* output, void* input, unsigned int frames, double streamTime,
                                      unsigned int status, void* userData);

// What one output device reports about itself.
struct BackendDeviceInfo {
    std::string name;
    int outputChannels = 0;
    std::vector<int> sampleRates;  // rates the device lists, in its order
    int preferredRate = 0;         // 0 when it names none
};

// One stream to open: output only, interleaved 32-bit float, starting at device channel 0.
struct BackendStreamRequest {
    uint32_t deviceId = 0;
    int channels = 2;
    int sampleRate = 48000;
    unsigned int bufferFrames = 512;  // asked for; the back-end reports what it granted
    const char* streamName = "";
    AudioStreamCallbackFn callback = nullptr;
    void* userData = nullptr;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Short name of the interface in use ("jack", "pulse", "alsa", "null"), "Unknown" when the
    // library reports one it has no name for.
    virtual std::string ApiName() = 0;
    // Every device id the back-end knows, in its own order.
    virtual std::vector<uint32_t> DeviceIds() = 0;
    virtual uint32_t DefaultOutputDevice() = 0;
    // False when the device cannot be probed.
    virtual bool DeviceInfo(uint32_t id, BackendDeviceInfo& info) = 0;

    // Opens the stream; on success grantedFrames holds the frames per callback. At most one stream.
    virtual bool OpenStream(const BackendStreamRequest& request, unsigned int& grantedFrames,
                            std::string& error) = 0;
    virtual bool StartStream(std::string& error) = 0;
    // Stopping returns once the callback no longer runs.
    virtual void StopStream() = 0;
    virtual void CloseStream() = 0;
    virtual bool IsStreamOpen() = 0;
    // False once the system stopped the stream behind our back (device unplugged, server gone).
    virtual bool IsStreamRunning() = 0;

    // The back-end's own output latency beyond our buffer, in frames; -1 when it cannot tell.
    virtual int OutputPeriodFrames() = 0;
    // The rate the system mixes the device at, 0 when it does not say.
    virtual int HardwareMixRate(uint32_t id) = 0;
};

// The audio library on its first interface that has devices (JACK, then PulseAudio, then ALSA), or
// on the named one ("jack", "pulse", "alsa"). Without any device every query comes back empty.
std::unique_ptr<AudioBackend> MakeRtAudioBackend(const char* apiName = nullptr);

// Our own output that plays into nothing: one device with `channels` outputs whose stream
// callback a timer thread calls in real time. With deviceRate 0 it accepts any rate.
std::unique_ptr<AudioBackend> MakeNullBackend(int deviceRate = 0, int channels = 2);

// The id of the silent device that WithSilentOutput adds; no audio library uses it.
constexpr uint32_t kSilentOutputDeviceId = 0x7fffffffu;
constexpr const char* kSilentOutputName = "No audio output";

// Lists the devices of `real` followed by one silent device (a null back-end) that is the default
// when `real` has no device, so the program keeps its transport, meters and playhead running
// on a machine without sound.
std::unique_ptr<AudioBackend> WithSilentOutput(std::unique_ptr<AudioBackend> real);
