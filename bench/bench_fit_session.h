#pragma once
// The large session the delivery benches fit: events of five layers (0.5 to 4 s) spread over 30
// minutes on 16 busses, every 50th event a hero, from the same random numbers on every run.

#include <random>

#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"

constexpr int kFitLayersPerEvent = 5;

// Fills `document` with `eventCount` such events and repacks it. With `withFiles` every layer names
// a file and alternates mono and stereo, as a built session's layers do.
inline void FillFitSession(ProjectDocument& document, int eventCount, bool withFiles) {
    InitProjectDocument(document);
    TrackLayout& layout = document.trackLayout;
    for (int b = 3; b < kMaxBusses; ++b) layout.buses[b].busId = layout.nextBusId++;
    layout.busCount = kMaxBusses;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> time(0.0f, 1800.0f);
    std::uniform_real_distribution<float> offset(0.0f, 0.5f);
    std::uniform_real_distribution<float> length(0.5f, 4.0f);
    std::uniform_real_distribution<float> gain(0.2f, 1.5f);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    document.events.resize(static_cast<std::size_t>(eventCount));
    document.layers.reserve(static_cast<std::size_t>(eventCount) * kFitLayersPerEvent);
    for (int e = 0; e < eventCount; ++e) {
        Event& event = document.events[static_cast<std::size_t>(e)];
        event.time = time(random);
        event.groupOverride = e % kMaxBusses;
        event.hero = e % 50 == 0;
        for (int k = 0; k < kFitLayersPerEvent; ++k) {
            Layer layer;
            layer.eventIdx = e;
            layer.startTime = event.time + offset(random);
            layer.duration = length(random);
            layer.layerGain = gain(random);
            layer.weight = weight(random);
            layer.transient = k == 0;
            if (withFiles) {
                layer.filepath = "/sounds/layer.wav";
                layer.fmt = k % 2 == 0 ? kFormatMono : kFormatStereo;
            }
            document.layers.push_back(layer);
        }
    }
    RepackAllTracks(document);
}
