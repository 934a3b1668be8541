#include "audio/mix/monitor_records.h"

#include "audio/mix/mix_engine.h"

void InitBiquad(Biquad& section) {
    section = Biquad{};
}

void InitDecorrelator(Decorrelator& decorrelator) {
    decorrelator = Decorrelator{};
}

void InitChannelDecorrelators(MixEngine& engine) {
    uint32_t seedA = 12345u;
    uint32_t seedB = 0x9E3779B1u;
    for (int c = 0; c < kMonitorChannels; ++c) {
        engine.channelMap[c] = c;
        SetupDecorrelator(engine.decorrelatorsA[c], seedA);
        SetupDecorrelator(engine.decorrelatorsB[c], seedB);
        seedA += 0x9E3779B1u;
        seedB += 0x85EBCA77u;
    }
    ReserveSpatialScratch(engine);
    engine.multichannelBuffer.assign(static_cast<size_t>(kMonitorChannels) * kMixBlockFrames, 0.0f);
    engine.monitorPrepared = true;
}
