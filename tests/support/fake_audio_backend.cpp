/*
 * Stands in for a sound system by answering each query from a state object that the test shares.
 * The test fills in the devices and their failures, the code under test opens and starts a stream,
 * and the outcome lands in the same state for the test to read. No thread runs here: audio moves
 * when PumpFakeStream calls the callback stored by the last successful open.
 */
#include "support/fake_audio_backend.h"

#include <algorithm>

namespace {

bool Contains(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

class FakeBackend final : public AudioBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeBackendState> state) : state_(std::move(state)) {}

    std::string ApiName() override {
        return state_->apiName;
    }

    std::vector<uint32_t> DeviceIds() override {
        ++state_->enumerations;
        std::vector<uint32_t> ids;
        for (const FakeOutputDevice& device : state_->devices) ids.push_back(device.id);
        return ids;
    }

    uint32_t DefaultOutputDevice() override {
        return state_->defaultId;
    }

    bool DeviceInfo(uint32_t id, BackendDeviceInfo& info) override {
        const FakeOutputDevice* device = Find(id);
        if (!device || device->probeFails) return false;
        info.name = device->name;
        info.outputChannels = device->outputChannels;
        info.sampleRates = device->sampleRates;
        info.preferredRate = device->preferredRate;
        return true;
    }

    bool OpenStream(const BackendStreamRequest& request, unsigned int& grantedFrames,
                    std::string& error) override {
        FakeStreamOpen record{request.deviceId, request.channels, request.sampleRate, false,
                              state_->watchedPlaying && state_->watchedPlaying->load()};
        const FakeOutputDevice* device = Find(request.deviceId);
        // The null check comes first because the later terms read the device. A second open is
        // refused until CloseStream clears `open`.
        const bool refused = !device || device->refusesOpen || state_->open || request.channels < 1 ||
                             request.channels > device->outputChannels ||
                             Contains(device->refusedChannels, request.channels) ||
                             Contains(device->refusedRates, request.sampleRate);
        // Recorded before the refusal returns, so `opens` also lists failed tries, with
        // `succeeded` left false.
        state_->opens.push_back(record);
        if (refused) {
            error = "refused";
            return false;
        }
        state_->opens.back().succeeded = true;
        state_->open = true;
        state_->request = request;
        // With grantedFrames 256 a request for 512 gets 256; with 0 it gets 512. PumpFakeStream
        // sizes its blocks by this figure.
        state_->frames = state_->grantedFrames > 0 ? state_->grantedFrames : request.bufferFrames;
        grantedFrames = state_->frames;
        return true;
    }

    bool StartStream(std::string& error) override {
        // The device is looked up again, so one that the test removed after the open fails to
        // start.
        const FakeOutputDevice* device = Find(state_->request.deviceId);
        if (!state_->open || !device || device->startFails) {
            error = "start failed";
            return false;
        }
        state_->running = true;
        return true;
    }

    void StopStream() override {
        state_->running = false;
    }

    void CloseStream() override {
        state_->running = false;
        state_->open = false;
    }

    bool IsStreamOpen() override {
        return state_->open;
    }

    bool IsStreamRunning() override {
        return state_->running;
    }

    int OutputPeriodFrames() override {
        return state_->periodFrames;
    }

    int HardwareMixRate(uint32_t id) override {
        const FakeOutputDevice* device = Find(id);
        return device ? device->hardwareRate : 0;
    }

private:
    const FakeOutputDevice* Find(uint32_t id) const {
        // The pointer goes into the test's own vector, so it holds only until that list changes.
        for (const FakeOutputDevice& device : state_->devices) {
            if (device.id == id) return &device;
        }
        return nullptr;
    }

    std::shared_ptr<FakeBackendState> state_;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeFakeBackend(std::shared_ptr<FakeBackendState> state) {
    return std::make_unique<FakeBackend>(std::move(state));
}

std::vector<float> PumpFakeStream(FakeBackendState& state, int blocks) {
    std::vector<float> output(static_cast<size_t>(state.frames) * std::max(state.request.channels, 1), 0.0f);
    // `running` is read again before each block, so a callback that leads to a stop ends the pump
    // early. Blocks share one buffer, each written over the last; if none runs, the result is
    // silence.
    for (int i = 0; i < blocks && state.running; ++i) {
        state.request.callback(output.data(), nullptr, state.frames, 0.0, 0, state.request.userData);
    }
    return output;
}
