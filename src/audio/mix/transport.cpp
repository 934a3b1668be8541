#include "audio/mix/transport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/mix/mix_engine.h"

namespace {

// Far beyond any session, and far inside int64 so a block can still be added.
constexpr double kLastFrame = 4.0e18;

}  // namespace

void SeekEngine(MixEngine& engine, double seconds) {
    if (!std::isfinite(seconds)) return;
    const double frame = std::clamp(seconds * engine.sampleRate, -kLastFrame, kLastFrame);
    engine.playhead.exchange(static_cast<int64_t>(frame));
    engine.seekPending.store(true);
}

double GetPlayheadSeconds(const MixEngine& engine) {
    if (engine.sampleRate < 1) return 0.0;
    return static_cast<double>(engine.playhead.load()) / engine.sampleRate;
}
