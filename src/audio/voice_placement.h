#pragma once
// Where a voice sits: its placement from the owning event's panner, or the automatic placement.

struct Event;
struct Voice;

// Sets the voice's azimuth, elevation, spread, placementAmount, rearAmount and manualPlacement from
// the event (which may be null).
void ComputeLayerSpatialParams(Voice& voice, const Event* event);
