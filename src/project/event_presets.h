#pragma once
// Recipes in memory: the saved design of one event under a name. Apart from name and filePath
// every field means what the Event field of the same name means; the names are also the keys of
// recipe and chain files.

#include <cstdint>
#include <string>
#include <vector>

#include "project/event.h"

struct EventPreset {
    char name[64] = {};
    char keywords[256] = {};
    int shape = kShapeBloom;
    int intensityMode = kIntensityPeak;
    float duration = 2.0f;
    float syncOffset = 0.0f;
    float spread = 0.3f;
    float weightCenter = 0.5f;
    float intensityScale = 1.0f;
    float weightOffset = 0.0f;
    float alloyMorph = 1.0f;
    float pitchVariation = 0.0f;
    float reverbSend = -1.0f;
    float gain = 1.0f;
    int fillLayers = 0;
    int groupOverride = -1;
    int8_t fmtOverride = -1;
    char pinnedFile[512] = {};          // a Clip recipe's file
    std::string pinnedFileId;
    char libFilter[512] = {};
    std::vector<std::string> pinnedFiles;
    std::vector<std::string> pinnedFileIds;   // parallel to pinnedFiles
    std::vector<uint8_t> bedLayerLoop;        // parallel to pinnedFiles when not empty
    std::vector<float> bedLayerWeight;        // parallel to pinnedFiles when not empty
    float clipSourceOffset = 0.0f;
    float clipSourceDuration = 0.0f;
    float clipFadeIn = -1.0f;
    float clipFadeOut = -1.0f;
    float clipPitchRate = 1.0f;
    bool clipReverse = false;
    float clipWeight = -1.0f;
    float weight[kCurvePoints] = {};
    float intensity[kCurvePoints] = {};
    std::string filePath;               // the recipe file it was read from; empty when made here
};

// A recipe with every default.
EventPreset InitEventPreset();

// The design of an event, without a name. A Clip's file and clip settings come along only for a
// Clip with a file; gain, time, placement, scene and group fields never do.
EventPreset MakeEventPresetFromEvent(const Event& event);

// Gives an event built from the recipe (a chained event, a preview's event) the recipe's keywords,
// shape, intensity mode, spread, weight centre, intensity scale, weight offset, alloy morph, pitch
// variation, reverb send, gain, fill layers, group, format, palette filter and both curves.
void CopyRecipeDesignToEvent(const EventPreset& preset, Event& event);

// Gives an event built from a Clip recipe the clip's placement: its source offset and duration,
// fades, pitch rate and direction (not the weight measured of the clip).
void CopyPresetClipPlacement(const EventPreset& preset, Event& event);

// Gives the event the recipe's design and name. Time, gain, placement, scene and group fields
// stay; a recipe that is not a Clip also leaves the event's clip fields and unlocks it. Builds no
// layers.
void ApplyPresetToEvent(Event& event, const EventPreset& preset);
