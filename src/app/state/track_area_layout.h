#pragma once
// Where the timeline's track area puts its rows and blocks, window-free: the bus and lane of each
// layer's block (the project's layout, or the delivery plan's while the delivery preview is shown),
// the shown busses and the height of one row, the extents of the delivery plan's fold comps, the
// eased move of the blocks between the two layouts, the map from layers to the engine's voices and
// the colours a block takes from its layer.
//
// Design note: the engine's voice list grows on the build workers while a full build runs (under
// the engine mutex, which may move it). Everything here that reads voices is handed an engine the
// caller may read: on the UI thread outside a busy task, or with the engine mutex held.

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "project/bus_layout.h"

struct DeliveryPlan;
struct Event;
struct Layer;
struct MixEngine;
struct ProjectDocumentFields;

constexpr int kTrackAreaBusses = 16;

// The bus of layer i's block: the plan's layer's group for a copied session layer, else the bus of
// the layer's event in the project's layout (the layer's own group is not used); 0 for an invalid
// event index.
int TrackOfBlock(const ProjectDocumentFields& document, const DeliveryPlan* plan, int i, const Layer& layer);

// The lane (row within its bus) of layer i's block.
int LaneOfBlock(const DeliveryPlan* plan, int i, const Layer& layer);

// The plan's FoldState of layer i's copy; 0 without a plan or past the copied layers.
int FoldStateOfBlock(const DeliveryPlan* plan, int i);

// Every bus is shown in the preview; otherwise busVisible (16 entries) decides; false outside 0..15.
bool IsBusShown(const DeliveryPlan* plan, const bool* busVisible, int bus);

// Row number of the bus's first row plus base, counting the rows of the shown busses with lanes
// before it in display order; -1 when the order never reaches it.
int BusRowOffset(const TrackLayout& layout, const DeliveryPlan* plan, const bool* busVisible, int bus, int base);

// The span of one fold of the delivery plan, indexed by the plan index of its comp.
struct CompExtent {
    float start = 1e30f;
    float end = -1e30f;
    float fadeIn = 0;       // of the member that starts first
    float fadeOut = 0;      // of the member that ends last
    float y = 0;            // where the comp was drawn this frame
    float height = 0;
    bool drawn = false;
    int firstMember = -1;   // the lowest member layer index; it draws the comp
};

// One extent per plan layer, spanning the folded members of each comp; empty without a plan.
void BuildCompExtents(const DeliveryPlan* plan, std::vector<CompExtent>& extents);

// The rows of one frame.
struct TrackRowFrame {
    float rowH = 64;         // pixels; rows are one pixel apart
    float firstOffset = 0;   // offset of the first row below the top of the rows
    bool focusRows = false;  // framed for Audio Focus
};

// Row height and framing. focusSelection is the selection Audio Focus framed, or null when Audio
// Focus is off; trackHeight and headerLineH in pixels.
TrackRowFrame ComputeTrackRows(const ProjectDocumentFields& document, const TrackLayout& layout,
                               const DeliveryPlan* plan, const bool* busVisible,
                               const std::set<int>* focusSelection, float trackHeight, float headerLineH);

// Where a block was drawn, relative to the top of the track area.
struct BlockPlacement {
    float y = 0;
    float height = 0;
};

// The move of the blocks between the project layout and the delivery layout.
struct PreviewTransition {
    bool previewShown = false;
    float previewBlend = 1;  // 1 settled
    std::unordered_map<int, BlockPlacement> blockPlacement;      // by layer id, last drawn
    std::unordered_map<int, BlockPlacement> blockPlacementFrom;  // where the move started
};

constexpr float kPreviewTransitionSeconds = 0.28f;

// One frame of the transition: restarts it when shown flips, advances it by the frame time (at most
// 1/30 s), holds the preview's audio back (notBefore) until it ends and raises animating while it
// runs. Returns the eased blend (smoothstep).
float StepPreviewTransition(PreviewTransition& transition, bool shown, float frameTime, double uiClock,
                            double& notBefore, bool& animating);

// Blends a block's placement from where it was when the transition began and remembers it;
// clears the remembered placements when they outgrow 2 x layerCount + 64.
BlockPlacement PlaceBlock(PreviewTransition& transition, int layerId, BlockPlacement target, float eased,
                          int layerCount);

// Voice index of each layer index (-1 none), rebuilt only when the engine's counters change.
struct LayerVoiceMap {
    std::vector<int> map;
    int mapVoiceGeneration = -1;
    int mapVoiceCount = -1;
};

// Rebuilds the map when editing is enabled and the engine's voiceMapGeneration (once its voices
// are ready) or its published voiceCount changed.
void UpdateLayerVoiceMap(LayerVoiceMap& map, const MixEngine& engine, bool editingEnabled);

// The voice of layer i, -1 none: a map entry below the engine's voice count.
int VoiceOfLayer(const LayerVoiceMap& map, const MixEngine& engine, int i, bool editingEnabled);

// The weight a block is coloured by: the layer's; a Clip's clipWeight; for a Bed the weight of the
// member file the layer plays, -1 when none matches.
float BlockWeight(const Layer& layer, const Event* event);

// The outline of a selected block: its colour brightened to a largest channel of 240 and moved 15%
// of the way to grey. Alpha 0.
uint32_t SelectionOutlineColour(uint32_t colour);
