#pragma once
// The open project: timeline settings, generation and alloy settings, events, layers, user
// shapes, banned files, scenes and the bus table.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "project/bus_layout.h"
#include "project/event.h"
#include "project/layer.h"

// A user-defined event shape; an event refers to one by userShapeIdx.
struct UserShape {
    char name[64] = {};
    char keywords[256] = {};
    float defaultDuration = 0.0f;
    float spread = 0.0f;
    float weightCenter = 0.5f;
    float intensityScale = 1.0f;
    float weightOffset = 0.0f;
    float syncOffset = 0.0f;
    float weight[kCurvePoints] = {};
    float intensity[kCurvePoints] = {};
};

struct Scene {
    char name[64] = {};
    float inTime = 0.0f;
    float outTime = 0.0f;
    char keywords[128] = {};
};

// The document's plain, copyable fields. ProjectDocument adds the lock and the counters that
// other threads read, so a reset can replace these in one assignment.
struct ProjectDocumentFields {
    float totalDuration = 30.0f;  // timeline length
    float fps = 24.0f;
    float startTC = 0.0f;         // start timecode, seconds
    float maxEventDuration = 30.0f;
    int scaleType = 0;            // 0 no scale
    int scaleRoot = 0;
    int pitchShiftProb = 0;
    int freqShiftIntensity = 0;
    int reverseProb = 0;
    bool normalizeLUFS = true;
    int alloyAlgorithm = 2;
    float alloyTransferDepth = 0.2f;
    float alloyAttackGraft = 0.03f;
    float alloyMicroPitch = 0.03f;
    int alloyFilterBands = 10;
    std::vector<Event> events;    // order is the event index
    std::vector<Layer> layers;    // saved as "results"; guarded by layersMutex across threads
    bool built = false;           // layers exist from a build
    std::vector<UserShape> userShapes;
    TrackLayout trackLayout;
    std::vector<std::string> bannedFiles;
    std::vector<std::string> bannedFileIds;  // parallel to bannedFiles
    std::vector<Scene> scenes;

    // Packed-layout hash of the last track repack; written under layersMutex.
    uint64_t layoutHash = 0;
    // Raised by each Fill pick and sound swap of the layer generator.
    int fillPickCounter = 0;

    // The layer generator's candidate score cache; never persisted. A candidate list is known
    // by the address of its first element and its length.
    bool candidateCacheValid = false;
    const void* candidateCacheList = nullptr;
    int candidateCacheCount = 0;
    std::string candidateCacheKey;
    std::vector<float> candidateScores;
};

struct ProjectDocument : ProjectDocumentFields {
    // Held by whoever reads or replaces layers where another thread may; recursive because the
    // repack runs inside callers that already hold it.
    std::recursive_mutex layersMutex;
    // Leading layers the timeline may draw while a build runs.
    std::atomic<int> stableLayerCount{0};
    // Raised by every change of the layers; the delivery preview keys its cache on it.
    std::atomic<int> layersEditGeneration{0};
    // Raised by every change of the event list or of an event's time or group; the Events list
    // keeps its time order and blocks while it stands still.
    std::atomic<int> eventsEditGeneration{0};
    // Raised by a track repack whenever layoutHash changes.
    std::atomic<int> layoutGeneration{0};
};

// The open project, built before main runs and alive until exit.
extern ProjectDocument gDoc;

// Puts every field back to its default (empty lists, the default busses) and raises the change
// counters. The mutex is left alone: callers hold it when another thread may read the layers.
void InitProjectDocument(ProjectDocument& document);

// The event's user shape name when userShapeIdx names one, else the name of its shape.
const char* GetEventShapeName(const ProjectDocument& document, const Event& event);

// The document side of deleting bus i: re-homes the shapes that went to it, moves the later bus
// records down, blanks the freed record, drops it from the bus order, sends the events pinned to
// it back to their shape home and re-routes the layers of valid events. Takes the layers mutex.
// Returns false (nothing changed) when CanDeleteBus is false. Tracks are not repacked here.
bool DeleteBusFromDocument(ProjectDocument& document, int i);

// For the UI, which never waits for the layers: whether the project has a layer; while another
// thread holds the layers, the count it published.
bool ProjectHasLayers(ProjectDocument& document);

// For commands, which may wait: whether the project has a layer, under the layers mutex.
bool ProjectHasLayersNow(ProjectDocument& document);

// Whether `index` names one of the document's events.
inline bool IsEventIndex(const ProjectDocumentFields& document, int index) {
    return index >= 0 && index < static_cast<int>(document.events.size());
}

// Calls body with the layers mutex held when no other thread holds it. False, without the call,
// while a build or a sound change holds the layers (the UI then draws no layer that frame).
bool WithLayersIfFree(ProjectDocument& document, const std::function<void()>& body);
