// The real back-end with one silent device beside it. The silent device is listed last and is the
// default only when the real back-end has no device; streams on it run on a null back-end.

#include "audio/device/audio_backend.h"

namespace {

// Questions about a device are routed by id, calls on the stream by stream_. stream_ owns nothing;
// it is set by a successful OpenStream and cleared by CloseStream, so a stopped stream still
// blocks another open until it is closed.
class SilentOutputBackend final : public AudioBackend {
public:
    explicit SilentOutputBackend(std::unique_ptr<AudioBackend> real)
        : real_(std::move(real)), silent_(MakeNullBackend()) {}

    ~SilentOutputBackend() override {
        CloseStream();
    }

    std::string ApiName() override {
        // While the silent device plays, its own name is reported even though a real back-end
        // exists.
        if (stream_ == silent_.get()) return silent_->ApiName();
        return real_ ? real_->ApiName() : silent_->ApiName();
    }

    std::vector<uint32_t> DeviceIds() override {
        std::vector<uint32_t> ids;
        if (real_) ids = real_->DeviceIds();
        ids.push_back(kSilentOutputDeviceId);
        return ids;
    }

    uint32_t DefaultOutputDevice() override {
        // The list is checked first because a back-end without devices may still answer 0, which
        // looks like a valid id.
        if (real_ && !real_->DeviceIds().empty()) return real_->DefaultOutputDevice();
        return kSilentOutputDeviceId;
    }

    bool DeviceInfo(uint32_t id, BackendDeviceInfo& info) override {
        // The null back-end knows its single device as 0, so the id is translated here and in
        // OpenStream.
        if (id == kSilentOutputDeviceId) return silent_->DeviceInfo(0, info);
        return real_ && real_->DeviceInfo(id, info);
    }

    bool OpenStream(const BackendStreamRequest& request, unsigned int& grantedFrames,
                    std::string& error) override {
        if (stream_) {
            error = "a stream is already open";
            return false;
        }
        AudioBackend* target = real_.get();
        // A copy, because the id may be rewritten while the caller's request stays as it was.
        BackendStreamRequest forwarded = request;
        if (request.deviceId == kSilentOutputDeviceId) {
            target = silent_.get();
            forwarded.deviceId = 0;
        }
        if (!target) {
            error = "no audio library";
            return false;
        }
        if (!target->OpenStream(forwarded, grantedFrames, error)) return false;
        // Set after success, so a refused open can be retried at once, as OpenAudioStream does
        // with 2 channels.
        stream_ = target;
        return true;
    }

    bool StartStream(std::string& error) override {
        if (!stream_) {
            error = "no stream is open";
            return false;
        }
        return stream_->StartStream(error);
    }

    void StopStream() override {
        if (stream_) stream_->StopStream();
    }

    void CloseStream() override {
        if (!stream_) return;
        stream_->CloseStream();
        stream_ = nullptr;
    }

    bool IsStreamOpen() override {
        return stream_ && stream_->IsStreamOpen();
    }

    bool IsStreamRunning() override {
        return stream_ && stream_->IsStreamRunning();
    }

    int OutputPeriodFrames() override {
        return stream_ ? stream_->OutputPeriodFrames() : -1;
    }

    int HardwareMixRate(uint32_t id) override {
        // 0 means not reported, so CheckHardwareRate gives no resampling warning for silent
        // output.
        if (id == kSilentOutputDeviceId) return 0;
        return real_ ? real_->HardwareMixRate(id) : 0;
    }

private:
    std::unique_ptr<AudioBackend> real_;
    std::unique_ptr<AudioBackend> silent_;
    AudioBackend* stream_ = nullptr;  // the back-end holding the open stream
};

}  // namespace

// Takes ownership of real, which may be null: the silent device is then the only one listed and
// the default.
std::unique_ptr<AudioBackend> WithSilentOutput(std::unique_ptr<AudioBackend> real) {
    return std::make_unique<SilentOutputBackend>(std::move(real));
}
