#include "library/records/generation_random.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "audio/render/render_random.h"

namespace {

std::mutex clockMutex;
GenerationClock installedClock;  // under clockMutex; empty: the system clock

}  // namespace

float NextGenerationFraction(uint32_t& state) {
    state = StepRenderRandom(state);
    return static_cast<float>(RenderRandomDraw(state)) / 65535.0f;
}

void SetGenerationClock(GenerationClock clock) {
    std::lock_guard<std::mutex> lock(clockMutex);
    installedClock = std::move(clock);
}

int64_t GenerationClockSeconds() {
    GenerationClock clock;
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        clock = installedClock;
    }
    // Called outside the lock, so a clock may itself read state another thread guards.
    if (clock) return clock();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

uint32_t TimeSeededGenerationState(uint32_t seed) {
    return seed ^ static_cast<uint32_t>(GenerationClockSeconds());
}
