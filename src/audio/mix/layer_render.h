#pragma once
// Rendering one layer of the project into a new voice of the engine: its source by processing mode,
// band EQ, pitch analysis with scale snapping, varispeed, curves, placement, overview, peak limit and
// loudness gain. The engine mutex is held only while the voice is appended.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/render/voice.h"

struct Event;
struct Layer;
struct LayerSource;
struct MixEngine;

// The gain factor of a layer's weight: heavy layers of an event are pulled back so they do not
// dominate it (1 up to 0.7, down to 0.7 at 0.85 and above).
float WeightFactor(float weight);

// The static gain a layer gives its voice: the layer's level times its WeightFactor, pulled down so
// that the loudest point of the voice's overview plays at no more than 0.5 (a voice whose overview is
// not built yet is not pulled down). The render, a layer row's volume and the refresh after an undo
// all set Voice::gain through this, so the level set by an edit is the level the next build gives.
float LayerVoiceGain(const Layer& layer, const Voice& voice);

// The fields a voice takes from its layer each time the layer changes, in a render and in the
// refresh after an undo alike: start (with the deconfliction offset), placed start, duration
// (clamped as a render clamps it, so a damaged length never reaches the mix), event, group and the
// static gain (LayerVoiceGain).
void CopyLayerFieldsToVoice(Voice& voice, const Layer& layer);

// Appends one voice for `layer` to the engine. `eventGains` (each event's gain) and `events` may be
// null; both hold `eventCount` entries. `scaleType` 0 means no scale. `refresh` (the re-render after
// a project open or a relink) keeps failed layers from becoming placeholders and uses the stored
// pitch shifts as they are. The layer is updated in place: its resolved path, pitch fields, fill
// chunks, normGain and its placeholder and sourceMissing flags. A layer without a file that is not a
// placeholder adds no voice; a source that cannot be read gives silence of the layer's length, its
// file name in the engine's missingSources and the layer marked. Nothing is thrown for bad audio.
void RenderLayer(MixEngine& engine, Layer& layer, int layerIndex, int sampleRate, const float* eventGains,
                 int eventCount, const Event* events, int scaleType, int scaleRoot, bool refresh);

// One layer's voice, rendered but not yet handed to the engine.
struct RenderedLayerVoice {
    std::unique_ptr<Voice> voice;  // null when the layer adds no voice
    std::string missingName;       // the file that could not be read, for the engine's missingSources
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
};

// RenderLayer in two steps, so that workers can render several layers at once and hand the voices
// over in layer order: the render (no engine lock; the layer is updated in place as above) ...
RenderedLayerVoice RenderLayerVoice(MixEngine& engine, Layer& layer, int layerIndex, int sampleRate,
                                    const float* eventGains, int eventCount, const Event* events, int scaleType,
                                    int scaleRoot, bool refresh);
// The first step of RenderLayerVoice, for a layer whose path is not empty or that is a placeholder:
// sourceMissing cleared, then the layer (and an alloy layer's three sources) pointed at the path the
// registry gives for its file id; sourceMissing set when its id names no file. Generation reads the
// path, so a build that renders while it generates takes this step before it generates on.
void ResolveLayerPaths(Layer& layer);
// The rest of RenderLayerVoice for a layer whose paths are resolved, given its event (or null) and
// that event's gain (null when there is none) rather than the project's lists, so that the render
// can work on copies. `betweenSteps` (may be empty) is called between the longer steps of the
// render, so that the thread can take up more urgent work meanwhile; it must leave the layer and
// the render's inputs alone.
RenderedLayerVoice RenderResolvedLayerVoice(MixEngine& engine, Layer& layer, int layerIndex, int sampleRate,
                                            const Event* event, const float* eventGain, int scaleType, int scaleRoot,
                                            bool refresh, const std::function<void()>& betweenSteps = {});
// ... and the hand-over under the engine mutex, which appends the voice and its fade times.
void AppendLayerVoice(MixEngine& engine, RenderedLayerVoice&& rendered);

// Points an alloy source at the registry's current path for its file id; an unknown or missing id
// leaves the stored path.
void ResolveSourcePathById(LayerSource& source);

// FNV-1a 32 over the file id (the path when the id is empty), continued over the four bytes, lowest
// first, of llround(sourceOffset x 1000); 0 becomes 1. Seeds the voice's automatic placement.
uint32_t ComputePlacementSeed(const std::string& fileId, const std::string& filepath, float sourceOffset);
