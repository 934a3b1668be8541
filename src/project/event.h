#pragma once
// One timeline event: what the user places and the builder turns into layers.

#include <cstdint>
#include <string>
#include <vector>

// Points of an event curve; point 0 is the event's start, the last point its end.
constexpr int kCurvePoints = 256;

// The event's kind. The names in this order are also the display names.
enum EventShape : int {
    kShapeSpot = 0,
    kShapeBloom = 1,
    kShapeContour = 2,
    kShapeFill = 3,
    kShapeScatter = 4,
    kShapeClip = 5,
    kShapeBed = 6,
};
constexpr int kEventShapeCount = 7;

// How an event's intensity curve is kept.
enum IntensityMode : int {
    kIntensityPeak = 0,       // a peak at syncOffset, re-derived from it
    kIntensitySceneFill = 1,  // scene backgrounds
    kIntensityFree = 2,       // drawn by the user; new Contour, Fill and Bed events
};

// Display name of a shape; "Spot" for a value outside 0..6.
const char* EventShapeName(int shape);
// Default length in seconds and default spread of a new event of the shape (Spot's outside 0..6).
float DefaultShapeDuration(int shape);
float DefaultShapeSpread(int shape);

struct Event {
    // Compiled once, in event.cpp: the copy of the curves, texts and lists is a few KB of code,
    // which every file that copied or destroyed an event compiled again.
    Event();
    Event(const Event&);
    Event(Event&&) noexcept;
    Event& operator=(const Event&);
    Event& operator=(Event&&) noexcept;
    ~Event();

    float time = 0.0f;            // sync point on the timeline; set by the creator
    float duration = 0.0f;        // set by the creator from the shape table
    float spread = 0.0f;          // set by the creator from the shape table
    float weightCenter = 0.5f;    // 0..1; set by the creator
    float intensityScale = 1.0f;
    float weightOffset = 0.0f;
    float syncOffset = 0.0f;      // seconds from the event's start
    int shape = kShapeSpot;       // EventShape
    int userShapeIdx = -1;        // index into the document's userShapes, -1 none
    bool locked = false;          // layers survive a rebuild
    bool muted = false;
    int8_t fmtOverride = -1;      // -1 none, 0 mono, 1 stereo
    bool hero = false;
    float gain = 1.0f;            // 0..1
    bool alloy = false;
    float alloyMorph = 1.0f;
    float pitchVariation = 0.0f;  // 0..1
    int scaleTuneOverride = 0;    // 0 follow the project, 2 off; 1 behaves as 0
    float reverbSend = -1.0f;     // below 0: the bus default
    int fillLayers = 0;           // 0..24, 0 automatic
    int groupOverride = -1;       // a busId, -1 the shape's home bus
    bool panManual = false;
    bool panKept = false;         // a manual position exists; not persisted
    float panX = 0.0f;            // -1..1
    float panY = 1.0f;            // -1..1
    float panZ = 0.0f;            // 0..1
    int sceneLink = -1;
    int sceneCrossfade = 1;       // frames, 0..120
    bool sceneFill = false;
    char keywords[256] = {};
    char pinnedFile[512] = {};
    std::string pinnedFileId;
    bool pinned = false;
    bool exactLayers = false;
    std::vector<std::string> pinnedFiles;
    std::vector<std::string> pinnedFileIds;   // parallel to pinnedFiles
    std::vector<uint8_t> bedLayerLoop;        // parallel to pinnedFiles
    std::vector<float> bedLayerWeight;        // parallel to pinnedFiles; -1 default weight
    float clipSourceOffset = 0.0f;
    float clipSourceDuration = 0.0f;
    float clipFadeIn = -1.0f;     // -1 default fade
    float clipFadeOut = -1.0f;
    float clipPitchRate = 1.0f;
    bool clipReverse = false;
    float clipWeight = -1.0f;     // -1: 0.5 is used
    std::vector<Event> bounceSource;          // events a bounced Clip was made from
    char folder[64] = {};         // group name
    char libFilter[512] = {};     // comma-separated palette names
    char presetName[64] = {};
    int intensityMode = kIntensityPeak;
    float weight[kCurvePoints] = {};
    float intensity[kCurvePoints] = {};
    float traceGain[kCurvePoints] = {};
    bool hasTraceGain = false;
};

// Puts every field of the event back to its default.
void InitEvent(Event& event);

// The event's block on the timeline: its sync point lies syncOffset into it, and a negative duration
// counts as none. [time - syncOffset, time - syncOffset + max(duration, 0)].
inline float EventBlockStart(const Event& event) { return event.time - event.syncOffset; }
inline float EventBlockEnd(const Event& event) {
    return EventBlockStart(event) + (event.duration > 0.0f ? event.duration : 0.0f);
}
