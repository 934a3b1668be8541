#pragma once
// Render callbacks for real streams that count their calls and note, on the stream thread, how
// many allocations that thread has made by the warm-up call and by the latest call.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "allocation_counter.h"
#include "audio/device/audio_device.h"

struct StreamProbe {
    static constexpr int kWarmUpCalls = 10;
    std::atomic<int> calls{0};
    std::atomic<uint64_t> allocationsAtWarmUp{0};
    std::atomic<uint64_t> allocationsNow{0};

    void Note() {
        const uint64_t count = AllocationsOnThisThread();
        const int call = calls.fetch_add(1) + 1;
        if (call == kWarmUpCalls) allocationsAtWarmUp.store(count);
        allocationsNow.store(count);
    }

    RenderStereoCallback Stereo() {
        return [this](float* left, float* right, int frames) {
            std::fill_n(left, frames, 0.25f);
            std::fill_n(right, frames, -0.25f);
            Note();
        };
    }

    RenderInterleavedCallback Interleaved() {
        return [this](float* output, int channels, int frames) {
            std::fill_n(output, channels * frames, 0.5f);
            Note();
        };
    }

    // Waits until the callbacks reached `count` calls; false after the time-out.
    bool WaitForCalls(int count, std::chrono::seconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (calls.load() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};
