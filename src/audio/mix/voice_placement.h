#pragma once
// Where a voice sits: from its event's panner when the user placed it by hand, else the automatic
// placement seeded by the event and the voice's source.

struct Event;
struct MixEngine;
struct Voice;

// Sets the voice's azimuth, elevation, spread, placementAmount, manualPlacement and rearAmount
// from its event (null for none). A hand-placed pad position (x, y) aims at atan2(-x, y) with
// amount min(|(x, y)|, 1); otherwise the automatic placement applies at full amount.
void ComputeLayerSpatialParams(Voice& voice, const Event* event);

// After a panner change: under the engine mutex, places every voice of `voices` that belongs to
// event `eventIndex` from that event, or automatically when the index lies outside the list or
// the list is null. Runs on the UI thread; the caller must not hold the engine mutex.
void ApplyEventSpatialPosition(MixEngine& engine, int eventIndex, const Event* events, int eventCount);
