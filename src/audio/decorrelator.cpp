/*
 * Blurs a signal's phase through four chained all-pass delay lines, leaving the level of each
 * frequency alone. A Decorrelator has to be set up first, since a stage with an empty ring is
 * skipped; InitChannelDecorrelators does this for both sets of every monitor channel.
 */
#include "audio/decorrelator.h"

#include <algorithm>

#include "audio/mix_engine.h"

namespace {

constexpr int kStageBase[4] = {43, 67, 97, 131};
constexpr int kMinStageLength = 8;
constexpr size_t kScratchReserve = 12;
constexpr size_t kDecodeReserve = 48;  // four weights for each of 12 speakers

}  // namespace

void SetupDecorrelator(Decorrelator& decorrelator, uint32_t seed) {
    for (int i = 0; i < 4; ++i) {
        // Seed 12345 has the five-bit groups 25, 1, 12 and 0, so the stages get 68, 75, 123 and
        // 152 samples.
        const int length = static_cast<int>((seed >> (5 * i)) & 31u) + 7 * i + kStageBase[i];
        decorrelator.lines[i].assign(static_cast<size_t>(std::max(kMinStageLength, length)), 0.0f);
        decorrelator.positions[i] = 0;
    }
}

float DecorrelateSample(Decorrelator& decorrelator, float x) {
    for (int i = 0; i < 4; ++i) {
        std::vector<float>& ring = decorrelator.lines[i];
        if (ring.empty()) continue;
        int& pos = decorrelator.positions[i];
        if (pos < 0 || pos >= static_cast<int>(ring.size())) pos = 0;
        const float c = decorrelator.coefficients[i];
        const float y = ring[pos] - c * x;
        // Must use the y just computed: feeding it back is what makes the stage all-pass.
        ring[pos] = c * y + x;
        if (++pos == static_cast<int>(ring.size())) pos = 0;
        x = y;
    }
    return x;
}

void InitChannelDecorrelators(MixEngine& engine) {
    uint32_t seedA = 12345u;
    uint32_t seedB = 0x9E3779B1u;
    for (int c = 0; c < kMonitorChannels; ++c) {
        engine.channelMap[c] = c;
        SetupDecorrelator(engine.decorrelatorsA[c], seedA);
        SetupDecorrelator(engine.decorrelatorsB[c], seedB);
        // Unsigned wrap-around is intended; each channel gets its own delays.
        seedA += 0x9E3779B1u;
        seedB += 0x85EBCA77u;
    }
    for (auto& scratch : engine.spatialScratch) scratch.reserve(kScratchReserve);
    engine.decodeTable.reserve(kDecodeReserve);
    engine.multichannelBuffer.assign(static_cast<size_t>(kMonitorChannels) * kMixBlockFrames, 0.0f);
    engine.monitorPrepared = true;
}
