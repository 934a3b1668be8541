// The audio library behind the back-end interface. The library reports errors as exceptions;
// every call is caught here so none crosses into our code.

#include <RtAudio.h>
#include <alsa/asoundlib.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <vector>

#include "audio/device/audio_backend.h"

namespace {

// ALSA prints several lines to stderr for every probe of a machine without a sound card; the
// failures it describes reach us anyway as the audio library's errors.
void IgnoreAlsaDiagnostics(const char*, int, const char*, int, const char*, ...) {}

// The library's interface enumeration ends at its dummy interface, number 9.
constexpr int kLastNamedApi = 9;

class RtAudioBackend final : public AudioBackend {
public:
    explicit RtAudioBackend(const char* apiName) {
        // The JACK client library writes to the server's socket; a server that goes away would
        // end the process with SIGPIPE instead of letting the loss poll find the stopped stream.
        std::signal(SIGPIPE, SIG_IGN);
        snd_lib_error_set_handler(IgnoreAlsaDiagnostics);
        try {
            if (apiName && *apiName) {
                const RtAudio::Api api = RtAudio::getCompiledApiByName(apiName);
                if (api == RtAudio::UNSPECIFIED) {
                    std::printf("[Audio] Interface \"%s\" is not compiled into the audio library\n", apiName);
                    return;
                }
                Open(api);
                return;
            }
            // The library's own choice (the first interface with a device, else the last one) counts
            // the devices before warnings can be turned off, and an interface without a server
            // writes its raw warning to the terminal: the same choice is made here, quietly.
            std::vector<RtAudio::Api> apis;
            RtAudio::getCompiledApi(apis);
            for (RtAudio::Api api : apis) {
                Open(api);
                if (audio_->getDeviceCount() > 0) break;
            }
            if (!audio_) std::printf("[Audio] Audio library unavailable: no interface compiled in\n");
        } catch (const std::exception& e) {
            std::printf("[Audio] Audio library unavailable: %s\n", e.what());
            audio_.reset();
        }
    }

    // Probing busy devices warns on every refresh of the list; errors still come through.
    void Open(RtAudio::Api api) {
        audio_ = std::make_unique<RtAudio>(api);
        audio_->showWarnings(false);
    }

    ~RtAudioBackend() override {
        CloseStream();
    }

    std::string ApiName() override {
        if (!audio_) return "none";
        try {
            const int api = static_cast<int>(audio_->getCurrentApi());
            if (api > kLastNamedApi) return "Unknown";
            return RtAudio::getApiName(static_cast<RtAudio::Api>(api));
        } catch (const std::exception&) {
            return "Unknown";
        }
    }

    std::vector<uint32_t> DeviceIds() override {
        std::vector<uint32_t> ids;
        if (!audio_) return ids;
        try {
            const unsigned int count = audio_->getDeviceCount();
            for (unsigned int i = 0; i < count; ++i) ids.push_back(i);
        } catch (const std::exception& e) {
            std::printf("[Audio] Device count failed: %s\n", e.what());
            ids.clear();
        }
        return ids;
    }

    uint32_t DefaultOutputDevice() override {
        if (!audio_) return 0;
        try {
            return audio_->getDefaultOutputDevice();
        } catch (const std::exception&) {
            return 0;
        }
    }

    bool DeviceInfo(uint32_t id, BackendDeviceInfo& info) override {
        if (!audio_) return false;
        try {
            const RtAudio::DeviceInfo found = audio_->getDeviceInfo(id);
            if (!found.probed) return false;
            info.name = found.name;
            info.outputChannels = static_cast<int>(found.outputChannels);
            info.sampleRates.assign(found.sampleRates.begin(), found.sampleRates.end());
            info.preferredRate = static_cast<int>(found.preferredSampleRate);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool OpenStream(const BackendStreamRequest& request, unsigned int& grantedFrames,
                    std::string& error) override {
        if (!audio_) {
            error = "no audio library";
            return false;
        }
        RtAudio::StreamParameters output;
        output.deviceId = request.deviceId;
        output.nChannels = static_cast<unsigned int>(request.channels);
        output.firstChannel = 0;
        RtAudio::StreamOptions options;
        options.streamName = request.streamName ? request.streamName : "";
        options.flags = 0;
        unsigned int frames = request.bufferFrames;
        try {
            audio_->openStream(&output, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(request.sampleRate),
                               &frames, request.callback, request.userData, &options, nullptr);
            grantedFrames = frames;
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            CloseStream();
            return false;
        }
    }

    bool StartStream(std::string& error) override {
        if (!audio_) {
            error = "no audio library";
            return false;
        }
        try {
            audio_->startStream();
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }

    void StopStream() override {
        if (!audio_) return;
        try {
            if (audio_->isStreamRunning()) audio_->stopStream();
        } catch (const std::exception& e) {
            std::printf("[Audio] Stopping the stream failed: %s\n", e.what());
        }
    }

    void CloseStream() override {
        if (!audio_) return;
        try {
            if (audio_->isStreamOpen()) audio_->closeStream();
        } catch (const std::exception& e) {
            std::printf("[Audio] Closing the stream failed: %s\n", e.what());
        }
    }

    bool IsStreamOpen() override {
        try {
            return audio_ && audio_->isStreamOpen();
        } catch (const std::exception&) {
            return false;
        }
    }

    bool IsStreamRunning() override {
        try {
            return audio_ && audio_->isStreamRunning();
        } catch (const std::exception&) {
            return false;
        }
    }

    int OutputPeriodFrames() override {
        if (!audio_) return -1;
        try {
            const long latency = audio_->isStreamOpen() ? audio_->getStreamLatency() : 0;
            return latency > 0 ? static_cast<int>(latency) : -1;
        } catch (const std::exception&) {
            return -1;
        }
    }

    int HardwareMixRate(uint32_t id) override {
        // Only a JACK server tells its running rate: streams must match it, so the system never
        // resamples there. PulseAudio and ALSA do not say what the mixer runs at.
        if (!audio_) return 0;
        try {
            if (audio_->getCurrentApi() != RtAudio::UNIX_JACK) return 0;
            const RtAudio::DeviceInfo found = audio_->getDeviceInfo(id);
            return found.probed ? static_cast<int>(found.preferredSampleRate) : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }

private:
    std::unique_ptr<RtAudio> audio_;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeRtAudioBackend(const char* apiName) {
    return std::make_unique<RtAudioBackend>(apiName);
}
