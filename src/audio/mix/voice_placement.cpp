/*
 * Turns an event's panner position, or an automatic placement when there is none, into a voice's
 * spatial fields. ApplyEventSpatialPosition looks the event up once and, holding the engine mutex,
 * runs ComputeLayerSpatialParams over the voices with that event index. Both branches write the
 * same six fields, so no value of an earlier placement survives a switch.
 */
#include "audio/mix/voice_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

#include "audio/mix/mix_engine.h"
#include "audio/render/spatial_placement.h"
#include "audio/render/voice.h"
#include "project/event.h"

namespace {

constexpr float kManualSpread = 0.61086524f;  // 35 degrees

// Spreads neighbouring events and sources apart; the same voice always lands in the same place.
uint32_t AutoPlacementSeed(const Voice& voice) {
    return static_cast<uint32_t>(voice.eventIdx) * 0x9E3779B1u ^ voice.placementSeed * 0x9E37u ^ 0x9E3779B9u;
}

}  // namespace

void ComputeLayerSpatialParams(Voice& voice, const Event* event) {
    if (event && event->panManual) {
        const float x = event->panX;
        const float y = event->panY;
        voice.azimuth = std::atan2(-x, y);
        voice.elevation = event->panZ * (std::numbers::pi_v<float> / 2.0f);
        voice.spread = kManualSpread;
        // A pad corner (1, 1) lies 1.41 from the centre and is limited to 1; the centre itself
        // gives 0.
        voice.placementAmount = std::min(std::sqrt(x * x + y * y), 1.0f);
        voice.manualPlacement = true;
        // Runs from 0 at y = 1 through 0.5 at y = 0 to 1 at y = -1.
        voice.rearAmount = (1.0f - y) / 2.0f;
        return;
    }
    const AutoPlacement placement =
        ComputeAutoPlacement(0.0f, AutoPlacementSeed(voice), voice.weight, voice.bandEnergy);
    voice.azimuth = placement.azimuth;
    voice.elevation = placement.elevation;
    voice.spread = placement.spread;
    voice.placementAmount = 1.0f;
    voice.manualPlacement = false;
    voice.rearAmount = 0.0f;
}

void ApplyEventSpatialPosition(MixEngine& engine, int eventIndex, const Event* events, int eventCount) {
    const Event* event = events && eventIndex >= 0 && eventIndex < eventCount ? &events[eventIndex] : nullptr;
    std::lock_guard<std::mutex> lock(engine.mutex);
    for (Voice& voice : engine.voices) {
        if (voice.eventIdx == eventIndex) ComputeLayerSpatialParams(voice, event);
    }
}
