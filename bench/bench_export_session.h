/*
 * Fills a delivery plan and a mix engine in step, so that layer i of the plan and voice i of the
 * engine describe the same event, with matching bus, start and duration.
 */
#pragma once
// The session the WAV export benches export: 200 events of 2.5 s spread over the length, each a
// mono Voice of noise on one of three busses ("Hits", "Foley", "Amb") and one of two lanes, from
// the same random numbers on every run.

#include <cstdint>
#include <string>

#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "export/plan/delivery_plan.h"
#include "foundation/fixed_text.h"

constexpr int kExportBenchEvents = 200;
constexpr int kExportBenchBusses = 3;
constexpr int kExportBenchLanes = 2;

// Layers and voices are appended while their indices count from 0, so both lists must be empty on
// entry for layerIndex to match.
inline void FillExportBenchSession(MixEngine& engine, DeliveryPlan& plan, float seconds, int rate) {
    plan.layout.busCount = kExportBenchBusses;
    const char* names[kExportBenchBusses] = {"Hits", "Foley", "Amb"};
    for (int b = 0; b < kExportBenchBusses; ++b) {
        CopyFixedText(plan.layout.buses[b].name, names[b]);
        plan.layout.buses[b].tracksUsed = kExportBenchLanes;
    }
    uint32_t state = 2463534242u;
    for (int i = 0; i < kExportBenchEvents; ++i) {
        const int bus = i % kExportBenchBusses;
        // The lane changes after each round of busses: event 4 gets bus 1, lane 1 and so track 3.
        const int lane = (i / kExportBenchBusses) % kExportBenchLanes;
        Layer layer;
        layer.name = "Layer " + std::to_string(i);
        layer.group = bus;
        layer.groupTrack = lane;
        layer.track = bus * kExportBenchLanes + lane;
        layer.eventIdx = i;
        // At 60 seconds the starts lie 0.3 s apart, so voices overlap and the last runs from 59.7
        // to 62.2 s.
        layer.startTime = seconds * float(i) / kExportBenchEvents;
        layer.duration = 2.5f;
        plan.layers.push_back(layer);
        Voice voice;
        InitVoice(voice);
        voice.layerIndex = i;
        voice.layerId = layer.id;
        voice.eventIdx = i;
        voice.group = bus;
        voice.start = layer.startTime;
        voice.placedStart = layer.startTime;
        voice.duration = layer.duration;
        voice.frameCount = static_cast<int>(layer.duration * rate);
        voice.left.resize(static_cast<std::size_t>(voice.frameCount));
        for (float& s : voice.left) {
            // The xorshift state runs on across voices, giving each different noise; it must never
            // be seeded with zero, which would stay zero.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The top 24 bits scale to 0 up to just under 1, giving samples from -0.15 to just
            // under 0.15.
            s = 0.3f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        }
        engine.voices.push_back(std::move(voice));
    }
    engine.attackTimes.assign(kExportBenchEvents, 0.01f);
    engine.releaseTimes.assign(kExportBenchEvents, 0.05f);
    // Set last, once the voices and their envelope times are in place.
    engine.voicesReady.store(true);
}
