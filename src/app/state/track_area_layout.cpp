/*
 * Works out where layer blocks sit in the track area and which engine voice belongs to each layer.
 * Bus and lane come from the delivery plan for layers it covers, otherwise from the project; bus
 * order and visibility turn them into a row, and the row height follows from the space available.
 * When the preview flips, StepPreviewTransition snapshots the last drawn placements and PlaceBlock
 * blends from them, so the step has to run before the blocks of that frame are placed. The voice
 * map is cached between calls and refreshed from the engine's counters.
 */
#include "app/state/track_area_layout.h"

#include <algorithm>
#include <cmath>

#include "audio/mix/mix_engine.h"
#include "export/plan/delivery_plan.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

// The plan's first sessionLayerCount layers share their indices with the project's layers; the
// size test covers a plan holding fewer layers than that count.
bool InPlan(const DeliveryPlan* plan, int i) {
    return plan != nullptr && i >= 0 && i < plan->sessionLayerCount && i < static_cast<int>(plan->layers.size());
}

int BusCountOf(const TrackLayout& layout) { return std::clamp(layout.busCount, 0, kMaxBusses); }

}  // namespace

int TrackOfBlock(const ProjectDocumentFields& document, const DeliveryPlan* plan, int i, const Layer& layer) {
    if (InPlan(plan, i)) return plan->layers[i].group;
    const int eventIdx = layer.eventIdx;
    if (eventIdx < 0 || eventIdx >= static_cast<int>(document.events.size())) return 0;
    return ResolveEventBus(document.trackLayout, document.events[eventIdx]);
}

int LaneOfBlock(const DeliveryPlan* plan, int i, const Layer& layer) {
    return InPlan(plan, i) ? plan->layers[i].groupTrack : layer.groupTrack;
}

int FoldStateOfBlock(const DeliveryPlan* plan, int i) { return InPlan(plan, i) ? plan->layers[i].foldState : 0; }

bool IsBusShown(const DeliveryPlan* plan, const bool* busVisible, int bus) {
    if (plan != nullptr) return true;
    return bus >= 0 && bus < kTrackAreaBusses && busVisible[bus];
}

int BusRowOffset(const TrackLayout& layout, const DeliveryPlan* plan, const bool* busVisible, int bus, int base) {
    const int count = BusCountOf(layout);
    int rows = 0;
    for (int p = 0; p < count; ++p) {
        const int entry = layout.busOrder[p];
        // An order entry outside the bus range falls back to the bus at its own position.
        const int c = entry >= 0 && entry < count ? entry : p;
        const int used = layout.buses[c].tracksUsed;
        // Tested before the match below, so asking for a hidden or empty bus gives -1 rather than
        // a row. With two shown busses of 2 and 3 tracks in order, lane 1 of the second is row 2 +
        // 1 = 3.
        if (used <= 0 || !IsBusShown(plan, busVisible, c)) continue;
        if (c == bus) return base + rows;
        rows += used;
    }
    return -1;
}

void BuildCompExtents(const DeliveryPlan* plan, std::vector<CompExtent>& extents) {
    extents.clear();
    if (plan == nullptr) return;
    extents.assign(plan->layers.size(), CompExtent{});
    const int copied = std::min(plan->sessionLayerCount, static_cast<int>(plan->layers.size()));
    for (int j = 0; j < copied; ++j) {
        const Layer& member = plan->layers[j];
        const int c = member.foldIndex;
        if (member.foldState != kFoldFolded || c < 0 || c >= static_cast<int>(extents.size())) continue;
        CompExtent& extent = extents[c];
        // Each fade travels with the edge it belongs to: members at 2..6 and 4..9 give 2..9 with
        // the first's fade-in and the second's fade-out. The strict comparison keeps the lower
        // index's fade on a tie.
        if (member.startTime < extent.start) {
            extent.start = member.startTime;
            extent.fadeIn = member.fadeIn;
        }
        if (member.startTime + member.duration > extent.end) {
            extent.end = member.startTime + member.duration;
            extent.fadeOut = member.fadeOut;
        }
        // Indices rise through the loop, so the first one stored is the lowest.
        if (extent.firstMember < 0) extent.firstMember = j;
    }
}

TrackRowFrame ComputeTrackRows(const ProjectDocumentFields& document, const TrackLayout& layout,
                               const DeliveryPlan* plan, const bool* busVisible,
                               const std::set<int>* focusSelection, float trackHeight, float headerLineH) {
    TrackRowFrame rows;
    const int count = BusCountOf(layout);
    if (focusSelection != nullptr && !focusSelection->empty()) {
        int r0 = -1;
        int r1 = -1;
        const int eventCount = static_cast<int>(document.events.size());
        for (int i = 0; i < static_cast<int>(document.layers.size()); ++i) {
            const Layer& layer = document.layers[i];
            if (layer.groupTrack < 0 || layer.eventIdx < 0 || layer.eventIdx >= eventCount) continue;
            if (focusSelection->count(layer.eventIdx) == 0) continue;
            const int bus = TrackOfBlock(document, plan, i, layer);
            if (bus < 0 || bus >= count || !IsBusShown(plan, busVisible, bus)) continue;
            const int r = BusRowOffset(layout, plan, busVisible, bus, LaneOfBlock(plan, i, layer));
            if (r < 0) continue;
            r0 = r0 < 0 ? r : std::min(r0, r);
            r1 = std::max(r1, r);
        }
        // If no focused layer has a visible row, the normal framing below applies.
        if (r0 >= 0) {
            const float n = static_cast<float>(r1 - r0 + 1);
            // One pixel per row is set aside for the gaps. Rows 3..6 in a height of 400 give n =
            // 4, rowH = 392 / 4 = 98 and an offset of -3 x 99 = -297, which brings row 3 to the
            // top. Unlike the normal framing, this has no 64-pixel limit.
            rows.rowH = std::max(2.0f, std::floor((trackHeight - 4 - n) / n));
            rows.firstOffset = -static_cast<float>(r0) * (rows.rowH + 1);
            rows.focusRows = true;
            return rows;
        }
    }
    int shownTracks = 0;
    int hiddenBusses = 0;
    for (int b = 0; b < count; ++b) {
        const int used = layout.buses[b].tracksUsed;
        if (used <= 0) continue;
        if (IsBusShown(plan, busVisible, b)) {
            shownTracks += used;
        } else {
            ++hiddenBusses;
        }
    }
    // Each hidden bus with tracks still takes a header line and 2 pixels from the rows.
    const float available = trackHeight - 4 - (headerLineH + 2) * static_cast<float>(hiddenBusses);
    if (shownTracks >= 1) {
        const float v = static_cast<float>(shownTracks);
        // Ten tracks with 296 pixels available give floor(286 / 10) = 28. The minimum of 2 means
        // that very many tracks can need more than the available height.
        rows.rowH = std::max(2.0f, std::floor(std::min(64.0f, (available - v) / v)));
    }
    return rows;
}

float StepPreviewTransition(PreviewTransition& transition, bool shown, float frameTime, double uiClock,
                            double& notBefore, bool& animating) {
    bool advance = true;
    if (shown != transition.previewShown) {
        // Starts from what was last drawn, not from the old layout, so a flip in mid-move
        // continues without a jump.
        transition.blockPlacementFrom = transition.blockPlacement;
        transition.previewBlend = 0;
        transition.previewShown = shown;
    } else if (transition.previewBlend >= 1) {
        advance = false;
    }
    if (advance) {
        // The cap keeps one slow frame from skipping much of the move.
        const float step = std::min(std::max(frameTime, 0.0f), 1.0f / 30.0f) / kPreviewTransitionSeconds;
        transition.previewBlend = std::min(1.0f, transition.previewBlend + step);
        // Recomputed on each advancing frame from the blend still to go, plus 0.05 s of slack; a
        // settled transition leaves it untouched.
        notBefore = uiClock + (1.0 - transition.previewBlend) * kPreviewTransitionSeconds + 0.05;
        if (transition.previewBlend < 1) animating = true;
    }
    const float b = transition.previewBlend;
    return (3 - 2 * b) * b * b;
}

BlockPlacement PlaceBlock(PreviewTransition& transition, int layerId, BlockPlacement target, float eased,
                          int layerCount) {
    BlockPlacement placed = target;
    if (transition.previewBlend < 1) {
        // A block with no placement in the snapshot appears at its target at once.
        const auto from = transition.blockPlacementFrom.find(layerId);
        if (from != transition.blockPlacementFrom.end()) {
            placed.height = from->second.height + eased * (target.height - from->second.height);
            placed.y = from->second.y + eased * (target.y - from->second.y);
        }
    }
    // Entries are keyed by layer id and not removed singly, so ids no longer in use would pile up.
    // Clearing leaves the snapshot intact, and the running move goes on.
    if (transition.blockPlacement.size() > 2 * static_cast<std::size_t>(std::max(layerCount, 0)) + 64) {
        transition.blockPlacement.clear();
    }
    transition.blockPlacement[layerId] = placed;
    return placed;
}

void UpdateLayerVoiceMap(LayerVoiceMap& map, const MixEngine& engine, bool editingEnabled) {
    if (!editingEnabled) return;
    const bool ready = engine.voicesReady.load();
    const int generation = engine.voiceMapGeneration.load();
    const int published = engine.voiceCount.load(std::memory_order_acquire);
    // The generation counts only once the voices are ready; before that, growth of the published
    // count triggers the rebuild.
    const bool changed = (ready && generation != map.mapVoiceGeneration) ||
                         (published >= 1 && published != map.mapVoiceCount);
    if (!changed) return;
    const int voiceCount = static_cast<int>(engine.voices.size());
    // While the voices are not ready, only the published ones are read.
    const int m = ready ? voiceCount : std::min(voiceCount, published);
    if (m < 1) {
        map.map.assign(1, -1);
    } else {
        int largest = -1;
        for (int v = 0; v < m; ++v) largest = std::max(largest, engine.voices[v].layerIndex);
        // Sized by the largest layer index in use: voices for layers 2 and 0 give {1, -1, 0}. If
        // two voices name one layer, the later one wins.
        map.map.assign(static_cast<std::size_t>(largest + 1), -1);
        for (int v = 0; v < m; ++v) {
            const int layer = engine.voices[v].layerIndex;
            if (layer >= 0) map.map[layer] = v;
        }
    }
    // Not stored during a build, so a generation that changed meanwhile is still noticed once the
    // voices are ready.
    if (ready) map.mapVoiceGeneration = generation;
    map.mapVoiceCount = published;
}

int VoiceOfLayer(const LayerVoiceMap& map, const MixEngine& engine, int i, bool editingEnabled) {
    if (!editingEnabled || !(engine.voicesReady.load() || engine.voiceCount.load() >= 1)) return -1;
    if (i < 0 || i >= static_cast<int>(map.map.size())) return -1;
    const int voice = map.map[i];
    // Checked against the current list because the cached map may be older than it.
    return voice >= 0 && voice < static_cast<int>(engine.voices.size()) ? voice : -1;
}

float BlockWeight(const Layer& layer, const Event* event) {
    if (event == nullptr) return layer.weight;
    if (event->shape == kShapeClip) return event->clipWeight;
    if (event->shape != kShapeBed) return layer.weight;
    // The shorter list sets the limit, so a file without a weight is not looked up.
    const std::size_t members = std::min(event->pinnedFiles.size(), event->bedLayerWeight.size());
    for (std::size_t d = 0; d < members; ++d) {
        // Either the id or the path is enough, and the first member that fits wins. An empty layer
        // id is not compared, as it would match members that have no id either.
        const bool sameId = !layer.fileId.empty() && d < event->pinnedFileIds.size() && layer.fileId == event->pinnedFileIds[d];
        if (sameId || layer.filepath == event->pinnedFiles[d]) return event->bedLayerWeight[d];
    }
    return -1;
}

uint32_t SelectionOutlineColour(uint32_t colour) {
    float rgb[3] = {static_cast<float>(colour & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
                    static_cast<float>((colour >> 16) & 0xFF)};
    const float largest = std::max({rgb[0], rgb[1], rgb[2]});
    // Black has no channel to scale by and would divide by zero, so it skips the brightening.
    if (largest >= 1) {
        for (float& c : rgb) c = std::min(255.0f, c * 240.0f / largest);
    }
    const float mean = (rgb[0] + rgb[1] + rgb[2]) / 3;
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        // Pulls each channel towards the mean: (200, 0, 0) is first scaled to (240, 0, 0) with
        // mean 80, then becomes (216, 12, 12).
        const float c = std::clamp(rgb[k] + 0.15f * (mean - rgb[k]), 0.0f, 255.0f);
        out |= static_cast<uint32_t>(c + 0.5f) << (8 * k);
    }
    return out;
}
