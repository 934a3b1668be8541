/*
 * Reconciles the layers of one Bed event with its list of pinned files, in place and under the
 * document's layers mutex. SyncBedLayers first evens out the member lists and refreshes the paths,
 * since the helpers index those lists without checks and match layers by id or path. It then
 * removes layers that match no member, adds the missing ones, sets each member's span and fades,
 * and restores member order. Tracks are repacked and the edit generation raised only when
 * something changed.
 */
#include "library/generate/bed_layers.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/source/channel_interpret_map.h"
#include "foundation/file_relink.h"
#include "library/generate/candidate_scoring.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

constexpr float kFallbackFrame = 0.04f;  // a frame when the project has no usable rate
constexpr float kMinBedLength = 0.05f;
constexpr float kDefaultMemberWeight = 0.5f;

// The member lists kept parallel to pinnedFiles, and each member's present path.
void PrepareMembers(Event& bed) {
    const std::size_t n = bed.pinnedFiles.size();
    bed.pinnedFileIds.resize(n);
    bed.bedLayerLoop.resize(n, 0);
    // A negative weight means none was set, and MemberWeight then gives 0.5; a weight of 0 is kept
    // as a real value.
    bed.bedLayerWeight.resize(n, -1.0f);
    bed.pinned = n > 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (bed.pinnedFileIds[j].empty()) continue;
        std::string present = ResolveLayerFileRef(bed.pinnedFileIds[j], bed.pinnedFiles[j]);
        // When nothing is resolved the old path stays, so the member's layer can still be matched
        // by it.
        if (!present.empty()) bed.pinnedFiles[j] = std::move(present);
    }
}

bool MatchesMember(const Layer& layer, const Event& bed, std::size_t j) {
    // The id keeps a layer matched after its file has moved, and the path serves layers without
    // one. Two empty ids must not count as equal, or unrelated files would match.
    return (!layer.fileId.empty() && layer.fileId == bed.pinnedFileIds[j]) || layer.filepath == bed.pinnedFiles[j];
}

bool MatchesAnyMember(const Layer& layer, const Event& bed) {
    for (std::size_t j = 0; j < bed.pinnedFiles.size(); ++j) {
        if (MatchesMember(layer, bed, j)) return true;
    }
    return false;
}

// Position of the event's first layer that matches member j, -1 when none does.
int FindMemberLayer(const std::vector<Layer>& layers, int eventIndex, const Event& bed, std::size_t j) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].eventIdx == eventIndex && MatchesMember(layers[i], bed, j)) return static_cast<int>(i);
    }
    return -1;
}

float MemberWeight(const Event& bed, std::size_t j) {
    return bed.bedLayerWeight[j] >= 0.0f ? bed.bedLayerWeight[j] : kDefaultMemberWeight;
}

Layer NewMemberLayer(const ProjectDocument& document, int eventIndex, const Event& bed, std::size_t j) {
    Layer layer;
    layer.eventIdx = eventIndex;
    layer.track = static_cast<int>(j);
    layer.procMode = kProcFill;
    layer.group = ResolveEventBus(document.trackLayout, bed);
    layer.weight = MemberWeight(bed, j);
    layer.filepath = bed.pinnedFiles[j];
    layer.fileId = bed.pinnedFileIds[j];
    layer.name = StoredFileName(layer.filepath);
    // A member that does not open keeps its layer, shown as missing until it is found.
    const int channels = GetCachedChannelCount(layer.filepath);
    if (channels > 0) {
        layer.fmt = FormatOverrideApplies(bed, channels) ? kFormatStereo : kFormatMono;
    } else {
        layer.sourceMissing = true;
    }
    return layer;
}

// Brings one member's layer to the event's span; true when its span or looping changed.
bool UpdateMemberLayer(Layer& layer, const Event& bed, std::size_t j, float start, float length, float crossfade) {
    bool changed = false;
    const bool loop = bed.bedLayerLoop[j] != 0;
    // Written as a negated test so that a NaN duration also counts as different. The chunks are
    // dropped because they belong to the old length or looping; a layer that only moves keeps
    // them.
    if (!(std::fabs(layer.duration - length) <= 0.001f) || layer.fillLoop != loop) {
        layer.fillChunks.clear();
        layer.duration = length;
        layer.fillLoop = loop;
        changed = true;
    }
    if (!(std::fabs(layer.startTime - start) <= 0.0001f)) {
        layer.startTime = start;
        changed = true;
    }
    // Weight and fades are written on each sync but not reported, so a new weight alone causes no
    // repack.
    layer.weight = MemberWeight(bed, j);
    layer.fadeIn = crossfade;
    layer.fadeOut = crossfade;
    return changed;
}

// Puts the event's layers in member order within the positions they hold. Nothing moves unless
// every layer of the event is the first match of exactly one member (a member listed twice, or
// two members matching one layer, leave the order as it is). True when the order changed.
bool OrderMemberLayers(std::vector<Layer>& layers, int eventIndex, const Event& bed) {
    std::vector<int> held;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].eventIdx == eventIndex) held.push_back(static_cast<int>(i));
    }
    std::vector<int> wanted;
    for (std::size_t j = 0; j < bed.pinnedFiles.size(); ++j) {
        const int at = FindMemberLayer(layers, eventIndex, bed, j);
        if (at >= 0) wanted.push_back(at);
    }
    // If the event holds positions 2, 5 and 7 and the members want 5, 2 and 7, the layers at 2 and
    // 5 trade places. A file listed twice could give 2, 2 and 5, which the sorted comparison below
    // turns away.
    if (wanted.size() != held.size() || wanted == held) return false;
    std::vector<int> sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != held) return false;
    std::vector<Layer> moved;
    moved.reserve(wanted.size());
    // The layers are moved out before one is put back, because a position about to be written may
    // hold a layer still waiting to move.
    for (const int at : wanted) moved.push_back(std::move(layers[static_cast<std::size_t>(at)]));
    for (std::size_t k = 0; k < held.size(); ++k) layers[static_cast<std::size_t>(held[k])] = std::move(moved[k]);
    return true;
}

}  // namespace

bool SyncBedLayers(ProjectDocument& document, int eventIndex) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    if (eventIndex < 0 || eventIndex >= static_cast<int>(document.events.size())) return false;
    Event& bed = document.events[static_cast<std::size_t>(eventIndex)];
    if (bed.shape != kShapeBed) return false;
    PrepareMembers(bed);

    const float start = EventBlockStart(bed);
    const float frame = document.fps > 0.0f ? 1.0f / document.fps : kFallbackFrame;
    // A linked bed fades over its own number of frames, an unlinked one over a single frame. At 24
    // fps a crossfade of 12 frames is 0.5 s, so a 3 s event gets layers of 3.5 s that run past its
    // end by the fade.
    const float crossfade = bed.sceneLink >= 0 ? static_cast<float>(std::max(0, bed.sceneCrossfade)) * frame : frame;
    const float length = std::max(kMinBedLength, bed.duration + crossfade);

    std::vector<Layer>& layers = document.layers;
    const std::size_t before = layers.size();
    std::erase_if(layers, [&](const Layer& layer) {
        return layer.eventIdx == eventIndex && (bed.pinnedFiles.empty() || !MatchesAnyMember(layer, bed));
    });
    bool changed = layers.size() != before;

    for (std::size_t j = 0; j < bed.pinnedFiles.size(); ++j) {
        // Looked up by position and not held as a reference, since adding a layer may reallocate
        // the vector.
        int at = FindMemberLayer(layers, eventIndex, bed, j);
        if (at < 0) {
            layers.push_back(NewMemberLayer(document, eventIndex, bed, j));
            at = static_cast<int>(layers.size()) - 1;
            changed = true;
        }
        // New layers pass through here too; this is where they get their start, length, looping
        // and fades.
        if (UpdateMemberLayer(layers[static_cast<std::size_t>(at)], bed, j, start, length, crossfade)) changed = true;
    }
    if (OrderMemberLayers(layers, eventIndex, bed)) changed = true;

    if (changed) {
        RepackAllTracks(document);
        document.layersEditGeneration.fetch_add(1);
        // Looks at the whole document's layers, so emptying this bed leaves the flag set while
        // other events have layers.
        document.built = !layers.empty();
    }
    return changed;
}
