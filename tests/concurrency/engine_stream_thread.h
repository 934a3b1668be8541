#pragma once
// A stand-in for a device's stream thread: renders stereo blocks of an engine one after another
// until stopped, counting them, with an optional pause between blocks (a device's pace, roughly).

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/mix/engine_output.h"
#include "audio/mix/mix_engine.h"

class EngineStreamThread {
public:
    EngineStreamThread(MixEngine& engine, int frames, std::chrono::microseconds pause = {})
        : thread_([this, &engine, frames, pause] {
              std::vector<float> out(2 * static_cast<std::size_t>(frames));
              while (!stop_.load()) {
                  RenderEngineOutput(engine, out.data(), 2, frames);
                  blocks_.fetch_add(1);
                  if (pause.count() > 0) std::this_thread::sleep_for(pause);
              }
          }) {}
    ~EngineStreamThread() { Stop(); }
    EngineStreamThread(const EngineStreamThread&) = delete;
    EngineStreamThread& operator=(const EngineStreamThread&) = delete;

    // Ends the loop after the block in hand and joins the thread.
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    int Blocks() const { return blocks_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> blocks_{0};
    std::thread thread_;  // last: starts once the counters exist
};
