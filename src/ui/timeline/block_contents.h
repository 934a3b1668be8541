#pragma once
// What is drawn inside a block of the track area: the peak overview of the layer's rendered voice
// with its fades, a Clip's source waveform, a Fill's gain envelope, the splice marks of fill audio,
// and in the delivery preview the combined overview of each fold with its fades. UI thread.

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "ui/timeline/timeline_frame.h"

struct CompExtent;
struct DeliveryPlan;
struct Event;
struct Layer;
struct LayerVoiceMap;
struct MixEngine;
struct Voice;

// Where a block lies this frame: x0 and x1 unclipped, vx0..vx1 the visible span in whole pixels.
struct BlockRect {
    float x0 = 0;
    float x1 = 0;
    float vx0 = 0;
    float vx1 = 0;
    float top = 0;
    float h = 0;
};

// Background and waveform of a block in pos..pos + size (its visible part). peaks holds count
// points over the whole block; u0 and u1 are the fractions of the block at the rectangle's edges;
// the fades are fractions of the block. Only the red, green and blue of rgb are used; alpha below 1
// fades the whole block.
void DrawBlockWaveform(ImDrawList* dl, ImVec2 pos, ImVec2 size, ImU32 rgb, const float* peaks, int count,
                       float fadeInFrac, float fadeOutFrac, bool muted, float u0, float u1, bool selected,
                       float alpha);

// The fade fractions and the visible fractions with which a block calls DrawBlockWaveform.
float BlockFadeFraction(float fade, float duration);
void VisibleBlockFractions(const BlockRect& rect, float& u0, float& u1);

// A Clip event's block: its pinned file's overview under the layer's source span and fades.
void DrawClipSourceWaveform(const TimelineFrame& frame, const BlockRect& rect, uint32_t colour, bool muted,
                            bool selected, const Layer& layer, const Event& event);

// A Fill event's block: the smoothed gain curve of its voice (null: none), over the event's length
// from the layer's start.
void DrawFillEnvelope(const TimelineFrame& frame, const BlockRect& rect, uint32_t colour, bool muted,
                      const Layer& layer, const Event& event, const Voice* voice);

// The crossfade splices of a voice's fill audio: an X over each for Fill and Bed events, a tick
// for the others.
void DrawSpliceMarks(ImDrawList* dl, const BlockRect& rect, const Voice& voice, bool fillOrBed, bool muted);

// The combined overviews of the delivery preview's folds, one per plan layer (empty until filled),
// kept between frames and rebuilt only when the plan changes.
struct CompOverviews {
    std::vector<std::vector<float>> overviews;
    int hash = -1;
};

// Brings the comp overviews up to the plan (null: none). The engine's voices must be readable.
void UpdateCompOverviews(CompOverviews& comps, const DeliveryPlan* plan, const std::vector<CompExtent>& extents,
                         const LayerVoiceMap& voiceMap, const MixEngine& engine, bool editingEnabled);

// The fade marks of every comp drawn this frame.
void DrawCompFadeMarks(const TimelineFrame& frame, const DeliveryPlan& plan, const std::vector<CompExtent>& extents);
