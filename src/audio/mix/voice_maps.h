#pragma once
// Keeping the engine's voices in step with the document's events and layers after edits.

#include <unordered_map>
#include <vector>

#include "project/event.h"
#include "project/layer.h"

struct MixEngine;

// Layer id -> position in `layers`.
std::unordered_map<int, int> LayerIndexById(const std::vector<Layer>& layers);

// Points every voice of the global engine at the index of the layer with its layer id, or -1.
// Takes the engine mutex; callers must not hold it.
void RebindVoicesToLayers();

// After a track repack: points every voice at the layer with its layer id, copies that layer's bus
// and track, and recomputes its loudness gain against the bus's loudness target (also into the
// layer's normGain); then renormalises. Takes the engine mutex; callers may hold the layers mutex
// (which comes first) but not the engine mutex.
void RemapVoicesAfterRepack(MixEngine& engine, std::vector<Layer>& layers);

// After events were removed from the document: drops the voices of the removed events,
// renumbers the others, re-points their intensity links, rebinds them to layers, recounts the
// busses' lanes, publishes the voice count and renormalises. Takes the engine mutex itself.
void RemapVoicesAfterEventRemoval(const std::vector<int>& removedIndices, int oldEventCount);

// The voice part of the removal, for callers that already hold the engine mutex while they shrink
// the event list: drops and renumbers voices, keeps the per-voice lists in step, re-points
// intensity links into `events` (the list after the removal) and publishes the voice count.
// A voice whose event index lies outside [0, oldEventCount) keeps it.
void DropVoicesOfRemovedEvents(MixEngine& engine, const std::vector<int>& removedIndices,
                               int oldEventCount, const std::vector<Event>& events);

// The tail of a removal once the engine mutex is released: rebind, lane counts, renormalise.
void FinishVoiceRemovalRemap();

// The voice half of the refresh after an undo or redo, under the engine mutex: drops the voices
// whose layer id is no longer in `layers` (with their attack and release entries), and copies into
// every kept voice its layer index, timing, bus, mute, event link and gains from its layer and
// event. A voice whose event index is invalid keeps its event fields and loses its intensity link.
// Publishes the voice count.
void RefreshVoicesAfterUndo(MixEngine& engine, const std::vector<Layer>& layers, const std::vector<Event>& events);

// The first break of the voice-to-layer mapping: a voice whose layer index does not name a layer
// with its id, or whose event index is invalid (position in `voice`), or else the number of layers
// that no voice points at (`orphanedLayers`). Callers hold the engine mutex.
struct VoiceMappingCheck {
    int brokenVoice = -1;
    int orphanedLayers = 0;
};
VoiceMappingCheck CheckVoiceMapping(const MixEngine& engine, const std::vector<Layer>& layers, int eventCount);

// After a render pass that changed only the deconfliction of the global document's layers: copies
// into every voice whose layer is found its start (with the layer's offset) and its deconGain
// curve. Nothing is rendered. Takes the layers mutex, then the engine mutex.
void RemapVoicesAfterRender();

// One event's layers were generated again: clears voicesReady, drops that event's voices under the
// engine mutex (at the given rate), renders every layer of the event again outside it (the voices
// are appended), then renormalises per event, which publishes voicesReady. The layers are updated
// by the render (paths, pitch, normGain, failed-source marks), each under the document's layers
// mutex; callers must not hold the engine mutex.
void RerenderEventVoices(MixEngine& engine, int eventIndex, std::vector<Layer>& layers,
                         int sampleRate, const float* eventGains, int eventCount,
                         const Event* events, int scaleType, int scaleRoot);
