// An output that plays into nothing in real time: a timer thread calls the stream callback once
// per buffer period, so playback, meters and the playhead move on a machine without sound.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/device/audio_backend.h"

namespace {

// After a stall longer than this many periods (a suspended machine) the timer starts afresh
// instead of calling the callback in a burst to catch up.
constexpr int kMaxLatePeriods = 4;

// OpenStream writes request_, frames_ and buffer_ while no timer thread exists, and Run reads them
// without a lock. This holds because OpenStream refuses while open_ is set and CloseStream joins
// the thread before clearing it. The mutex covers stopRequested_ alone. StopStream and CloseStream
// must not be called from the stream callback, since the thread would then join itself.
class NullBackend final : public AudioBackend {
public:
    NullBackend(int deviceRate, int channels) : deviceRate_(deviceRate), channels_(channels) {}

    ~NullBackend() override {
        CloseStream();
    }

    std::string ApiName() override {
        return "null";
    }

    std::vector<uint32_t> DeviceIds() override {
        return {0};
    }

    uint32_t DefaultOutputDevice() override {
        return 0;
    }

    bool DeviceInfo(uint32_t id, BackendDeviceInfo& info) override {
        if (id != 0) return false;
        info.name = kSilentOutputName;
        info.outputChannels = channels_;
        info.sampleRates.clear();
        // A deviceRate_ of 0 means no fixed rate: the list stays empty and preferredRate is 0, so
        // ChooseStreamRate settles on the project rate.
        if (deviceRate_ > 0) info.sampleRates.push_back(deviceRate_);
        info.preferredRate = deviceRate_;
        return true;
    }

    bool OpenStream(const BackendStreamRequest& request, unsigned int& grantedFrames,
                    std::string& error) override {
        if (open_) {
            error = "a stream is already open";
            return false;
        }
        if (request.deviceId != 0) {
            error = "no such device";
            return false;
        }
        if (request.channels < 1 || request.channels > channels_) {
            error = "channel count not supported";
            return false;
        }
        if (request.sampleRate < 1 || (deviceRate_ > 0 && request.sampleRate != deviceRate_)) {
            error = "sample rate not supported";
            return false;
        }
        if (!request.callback) {
            error = "no stream callback";
            return false;
        }
        request_ = request;
        // A period of zero frames would leave Run calling back without a wait, so 0 becomes 512.
        frames_ = request.bufferFrames > 0 ? request.bufferFrames : 512;
        buffer_.assign(static_cast<size_t>(frames_) * static_cast<size_t>(request.channels), 0.0f);
        grantedFrames = frames_;
        open_ = true;
        return true;
    }

    bool StartStream(std::string& error) override {
        if (!open_) {
            error = "no stream is open";
            return false;
        }
        if (running_.load()) return true;
        // Assigning to a std::thread that is still joinable ends the process, even when its
        // function has returned.
        if (thread_.joinable()) thread_.join();  // ended by the callback's own request
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopRequested_ = false;
        }
        // Set before the thread exists; set afterwards, it could overwrite the false that Run
        // stores when the first callback asks to stop.
        running_.store(true);
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void StopStream() override {
        // Tests the thread and not running_, because a thread that ended by itself still has to be
        // joined.
        if (!thread_.joinable()) return;
        {
            // Taking the lock keeps the flag from changing between Run's check of it and its
            // sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(mutex_);
            stopRequested_ = true;
        }
        wake_.notify_all();
        thread_.join();
        running_.store(false);
    }

    void CloseStream() override {
        StopStream();
        open_ = false;
        buffer_.clear();
    }

    bool IsStreamOpen() override {
        return open_;
    }

    bool IsStreamRunning() override {
        return running_.load();
    }

    int OutputPeriodFrames() override {
        return -1;
    }

    int HardwareMixRate(uint32_t) override {
        return 0;
    }

private:
    void Run() {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames_) / request_.sampleRate));
        auto next = Clock::now();
        int64_t framesDone = 0;
        for (;;) {
            const double streamTime = static_cast<double>(framesDone) / request_.sampleRate;
            const int result = request_.callback(buffer_.data(), nullptr, frames_, streamTime, 0, request_.userData);
            framesDone += frames_;
            if (result != 0) break;  // the callback asked to stop
            // Deadlines advance from the previous deadline, not from now, so the callback's own
            // run time does not add up as drift. At 512 frames and 48000 Hz a period is about 10.7
            // ms: 30 ms late is caught up by calls without a wait, 50 ms late restarts the
            // schedule at now.
            next += period;
            const auto now = Clock::now();
            if (now - next > kMaxLatePeriods * period) next = now;
            std::unique_lock<std::mutex> lock(mutex_);
            // With a deadline already past this still checks stopRequested_, so a stop gets
            // through while catching up.
            if (wake_.wait_until(lock, next, [this] { return stopRequested_; })) break;
        }
        running_.store(false);
    }

    const int deviceRate_;
    const int channels_;
    bool open_ = false;
    BackendStreamRequest request_;
    unsigned int frames_ = 0;
    std::vector<float> buffer_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;  // under mutex_
};

}  // namespace

std::unique_ptr<AudioBackend> MakeNullBackend(int deviceRate, int channels) {
    return std::make_unique<NullBackend>(deviceRate, channels < 1 ? 1 : channels);
}
