#include "aaf/reconform/reconform_match.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "project/sounding_time.h"
#include "provenance/ledger/file_provenance.h"
#include "provenance/ledger/print_lookup.h"

ReconformResult gReconformResult;

namespace {

constexpr double kTakeMatchTolerance = 1.0 / 48.0;  // a layer's print position against a take time
constexpr double kTakeClusterSpan = 1.0 / 24.0;     // placements this close are one take
constexpr double kFallbackRate = 48000.0;
constexpr std::uint64_t kEventHashBasis = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kEventHashPrime = 0x100000001b3ULL;

// One placement of a layer of an event: the shift from its print position, the layer's file and
// the track its first clip sits on.
struct Placement {
    double offset = 0.0;
    std::string file;
    std::string track;
};
using Placements = std::map<int, std::vector<Placement>>;  // per event index

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

double ClipSeconds(const SessionClip& clip) {
    const double rate = clip.sampleRate > 0 ? clip.sampleRate : kFallbackRate;
    return static_cast<double>(clip.start) / rate;
}

void HashBytes(std::uint64_t& hash, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        hash ^= (word >> (8 * i)) & 0xffu;
        hash *= kEventHashPrime;
    }
}

void HashFloat(std::uint64_t& hash, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    HashBytes(hash, bits);
}

// The takes of one print: one per cluster of each event's placements.
std::vector<ReconformTake> BuildTakes(Placements placements) {
    std::vector<ReconformTake> takes;
    for (auto& [eventIdx, list] : placements) {
        std::stable_sort(list.begin(), list.end(), [](const Placement& a, const Placement& b) { return a.offset < b.offset; });
        std::vector<std::vector<const Placement*>> clusters;
        for (const Placement& placement : list) {
            if (clusters.empty() || placement.offset > clusters.back().front()->offset + kTakeClusterSpan) {
                clusters.emplace_back();
            }
            clusters.back().push_back(&placement);
        }
        for (const auto& cluster : clusters) {
            ReconformTake take;
            take.eventIdx = eventIdx;
            take.offset = static_cast<float>(cluster[cluster.size() / 2]->offset);
            take.trackName = cluster.front()->track;
            if (clusters.size() >= 2) {
                for (const Placement* placement : cluster) {
                    if (!placement->file.empty() && std::find(take.layerFiles.begin(), take.layerFiles.end(),
                                                              placement->file) == take.layerFiles.end()) {
                        take.layerFiles.push_back(placement->file);
                    }
                }
            }
            takes.push_back(std::move(take));
        }
    }
    return takes;
}

// The key of the item a clip with this provenance joins; empty when it joins none.
std::string ItemKey(const FileProvenance& provenance, const SessionClip& clip) {
    if (provenance.printId.empty() && provenance.events.empty()) return {};
    char key[160];
    const long long start = static_cast<long long>(clip.start);
    if (provenance.fromAafExport && !provenance.printId.empty()) {
        std::snprintf(key, sizeof key, "session:%s", provenance.printId.c_str());
    } else if (!provenance.printId.empty()) {
        std::snprintf(key, sizeof key, "%s@%lld", provenance.printId.c_str(), start);
    } else {
        std::snprintf(key, sizeof key, "sig%016llx@%lld",
                      static_cast<unsigned long long>(HashEventList(provenance.events)), start);
    }
    return key;
}

void CountItemKind(ReconformResult& result, int kind) {
    switch (kind) {
        case kProvenanceEvents: ++result.manifestCount; break;
        case kProvenanceRecipeOnly: ++result.recipeCount; break;
        case kProvenanceNotFound: ++result.clipImportCount; break;
        default: ++result.unresolvedCount; break;
    }
}

// The layers of the provenance a clip holds: those whose print position its name's take time
// (milliseconds) gives; none when the name has no take time or no layer of a known event is there.
std::vector<int> LayersOfClip(const FileProvenance& provenance, const SessionClip& clip) {
    std::vector<int> found;
    const double takeTime = ParseTakeSuffix(clip.sourceName);
    if (takeTime < 0) return found;
    for (std::size_t i = 0; i < provenance.layers.size(); ++i) {
        const Layer& layer = provenance.layers[i];
        if (layer.eventIdx < 0 || layer.eventIdx >= static_cast<int>(provenance.events.size())) continue;
        const double error = std::fabs(LayerSoundingStart(layer) - takeTime);
        if (error <= kTakeMatchTolerance) found.push_back(static_cast<int>(i));
    }
    return found;
}

// Where the clip's layer began on the print's timeline: the chunks of a fill spliced from its
// source ("src_" essence) begin at the layer's start, every other clip at its deconflicted start.
double PrintStartOf(const Layer& layer, const SessionClip& clip) {
    const bool spliced = layer.procMode == kProcFill && clip.sourceName.find("_src_") != std::string::npos;
    return spliced ? static_cast<double>(layer.startTime) : LayerSoundingStart(layer);
}

// The export a traced clip came from: its print id, else the print stamp its name carries.
std::string ExportKeyOf(const FileProvenance& provenance, const SessionClip& clip) {
    if (!provenance.printId.empty()) return provenance.printId;
    return ParseSourceStamp(clip.sourceName);
}

// One clip of a layer: where it sits now, where its layer began in the print, and its track.
struct LayerClip {
    double position = 0.0;
    double printStart = 0.0;
    std::string track;
};

// What the clips of one export say: its events (at their print times) and layers, each once, and
// where the layers' clips now sit.
struct ExportTrace {
    std::vector<Event> events;
    std::vector<std::uint64_t> eventKeys;
    std::vector<Layer> layers;  // eventIdx into events
    std::vector<std::string> layerKeys;
    std::map<int, std::vector<LayerClip>> clipsOfLayer;  // per layer
};

int AddExportEvent(ExportTrace& trace, const FileProvenance& provenance, int eventIdx) {
    Event event = provenance.events[static_cast<std::size_t>(eventIdx)];
    event.time += provenance.t0;
    const std::uint64_t key = HashEventList({event});
    const auto known = std::find(trace.eventKeys.begin(), trace.eventKeys.end(), key);
    if (known != trace.eventKeys.end()) return static_cast<int>(known - trace.eventKeys.begin());
    trace.eventKeys.push_back(key);
    trace.events.push_back(std::move(event));
    return static_cast<int>(trace.events.size()) - 1;
}

// Adds the provenance's layer (and its event) to the export once; its index in the export.
int AddExportLayer(ExportTrace& trace, const FileProvenance& provenance, int layerIdx) {
    const Layer& layer = provenance.layers[static_cast<std::size_t>(layerIdx)];
    const int eventIdx = AddExportEvent(trace, provenance, layer.eventIdx);
    int rank = 0;  // the layer's place among its event's layers, the same in every record of the print
    for (int i = 0; i < layerIdx; ++i) {
        if (provenance.layers[static_cast<std::size_t>(i)].eventIdx == layer.eventIdx) ++rank;
    }
    const std::string key = std::to_string(trace.eventKeys[static_cast<std::size_t>(eventIdx)]) + "/" + std::to_string(rank);
    const auto known = std::find(trace.layerKeys.begin(), trace.layerKeys.end(), key);
    if (known != trace.layerKeys.end()) return static_cast<int>(known - trace.layerKeys.begin());
    trace.layerKeys.push_back(key);
    Layer copy = layer;
    copy.eventIdx = eventIdx;
    trace.layers.push_back(std::move(copy));
    return static_cast<int>(trace.layers.size()) - 1;
}

// Each placement of a layer gives its event a shift: every clip of a layer is one, except that a
// fill's clips within one layer length of the first are its chunks, one placement.
Placements PlaceExportEvents(const ExportTrace& trace) {
    Placements placements;
    for (const auto& [layerIdx, clips] : trace.clipsOfLayer) {
        const Layer& layer = trace.layers[static_cast<std::size_t>(layerIdx)];
        std::vector<LayerClip> sorted = clips;
        std::stable_sort(sorted.begin(), sorted.end(), [](const LayerClip& a, const LayerClip& b) {
            return a.position < b.position;
        });
        const double span = layer.procMode == kProcFill ? static_cast<double>(layer.duration) : 0.0;
        double first = 0.0;
        bool open = false;
        for (const LayerClip& clip : sorted) {
            if (open && clip.position < first + span) continue;  // a further chunk of this placement
            open = true;
            first = clip.position;
            // The clip's position minus its print start: the shift of the layer, and of its event.
            placements[layer.eventIdx].push_back({clip.position - clip.printStart, layer.filepath, clip.track});
        }
    }
    return placements;
}

}  // namespace

std::string SessionClipSourceKey(const SessionClip& clip) {
    std::string key = clip.mediaPath;
    key.push_back('\0');
    key += clip.sourceName;
    return key;
}

bool IsFadeClipName(std::string_view text) {
    if (text.substr(0, 4) != "Fade") return false;
    for (const char c : text.substr(4)) {
        if (!IsAsciiDigit(c) && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return false;
    }
    return true;
}

double ParseTakeSuffix(std::string_view text) {
    if (text.size() <= 1) return -1.0;
    for (std::size_t at = text.find("-t"); at != std::string_view::npos; at = text.find("-t", at + 1)) {
        std::size_t end = at + 2;
        while (end < text.size() && IsAsciiDigit(text[end])) ++end;
        if (end - (at + 2) < 6) continue;
        std::uint64_t milliseconds = 0;
        const auto parsed = std::from_chars(text.data() + at + 2, text.data() + end, milliseconds);
        if (parsed.ec != std::errc()) continue;  // too long to hold: no take time
        return static_cast<double>(milliseconds) / 1000.0;
    }
    return -1.0;
}

std::uint64_t HashEventList(const std::vector<Event>& events) {
    std::uint64_t hash = kEventHashBasis;
    HashBytes(hash, static_cast<std::uint32_t>(events.size()));
    for (const Event& event : events) {
        HashBytes(hash, static_cast<std::uint32_t>(event.shape));
        HashFloat(hash, event.time);
        HashFloat(hash, event.duration);
        HashFloat(hash, event.intensityScale);
        for (const float value : event.intensity) HashFloat(hash, value);
    }
    return hash;
}

ReconformResult MatchReconformClips(const SessionImport& session, const std::function<void(float)>& onProgress) {
    ReconformResult result;

    // Pass 1: the provenance of every distinct source, read once.
    std::unordered_map<std::string, FileProvenance> provenanceBySource;
    for (std::size_t c = 0; c < session.clips.size(); ++c) {
        const SessionClip& clip = session.clips[c];
        if (onProgress) onProgress(static_cast<float>(c) / static_cast<float>(session.clips.size()));
        if (clip.mediaPath.empty() && clip.sourceName.empty()) continue;
        if (IsFadeClipName(clip.sourceName)) continue;
        std::string key = SessionClipSourceKey(clip);
        if (provenanceBySource.count(key) != 0) continue;
        FileProvenance provenance = ReadFileProvenance(clip.mediaPath, clip.sourceName);
        provenanceBySource.emplace(std::move(key), std::move(provenance));
    }
    const auto provenanceOf = [&](const SessionClip& clip) -> const FileProvenance* {
        if (IsFadeClipName(clip.sourceName)) return nullptr;
        const auto found = provenanceBySource.find(SessionClipSourceKey(clip));
        return found == provenanceBySource.end() ? nullptr : &found->second;
    };

    // Pass 2: the clips traced to a layer of an export, gathered per export.
    std::map<std::string, ExportTrace> exports;
    std::vector<std::string> exportOfClip(session.clips.size());
    std::unordered_map<std::string, std::string> exportOfStamp;  // the print stamp of a traced clip's name
    for (std::size_t c = 0; c < session.clips.size(); ++c) {
        const SessionClip& clip = session.clips[c];
        const FileProvenance* provenance = provenanceOf(clip);
        if (provenance == nullptr || provenance->kind != kProvenanceEvents) continue;
        const std::vector<int> layers = LayersOfClip(*provenance, clip);
        std::string key = ExportKeyOf(*provenance, clip);
        if (layers.empty() || key.empty()) continue;
        ExportTrace& trace = exports[key];
        for (const int layerIdx : layers) {
            const int exportLayer = AddExportLayer(trace, *provenance, layerIdx);
            const Layer& layer = provenance->layers[static_cast<std::size_t>(layerIdx)];
            trace.clipsOfLayer[exportLayer].push_back(
                {ClipSeconds(clip) - session.startSeconds, PrintStartOf(layer, clip), clip.trackName});
        }
        const std::string stamp = ParseSourceStamp(clip.sourceName);
        if (!stamp.empty()) exportOfStamp.emplace(stamp, key);
        exportOfClip[c] = std::move(key);
    }

    // Pass 3: items.
    std::unordered_map<std::string, std::size_t> itemByKey;
    std::unordered_map<std::int64_t, std::size_t> itemByGroup;
    for (std::size_t c = 0; c < session.clips.size(); ++c) {
        const SessionClip& clip = session.clips[c];
        if (IsFadeClipName(clip.sourceName)) continue;
        const FileProvenance* provenance = provenanceOf(clip);
        if (clip.groupId >= 0 && itemByGroup.count(clip.groupId) != 0) continue;
        const ExportTrace* trace = nullptr;
        std::string key;
        if (!exportOfClip[c].empty()) {
            trace = &exports[exportOfClip[c]];
            key = "session:" + exportOfClip[c];
        } else if (provenance != nullptr &&
                   (provenance->fromAafExport || exportOfStamp.count(ParseSourceStamp(clip.sourceName)) != 0)) {
            // Essence of a whole exported session that no layer owns (its reverb): it places nothing.
            // Its name carries the stamp of the export whose clips were traced, even where its own
            // manifest names a print of its own.
            continue;
        } else if (provenance != nullptr) {
            key = ItemKey(*provenance, clip);
        }
        if (!key.empty()) {
            const auto found = itemByKey.find(key);
            if (found != itemByKey.end()) {
                if (clip.groupId >= 0) itemByGroup[clip.groupId] = found->second;
                continue;
            }
        }
        ReconformItem item;
        item.clip = clip;
        if (trace != nullptr) {
            // One item per export: each event once per placement, at the time its clips give.
            item.sessionWide = true;
            item.events = trace->events;
            item.layers = trace->layers;
            item.takes = BuildTakes(PlaceExportEvents(*trace));
        } else if (provenance != nullptr) {
            item.sessionWide = provenance->fromAafExport;
            item.layers = provenance->layers;
            item.events = provenance->events;
        }
        if (provenance != nullptr) {
            CountItemKind(result, provenance->kind);
            if (provenance->reauthoredDownstream) ++result.reauthoredCount;
        } else {
            CountItemKind(result, kProvenanceNoMedia);
        }
        item.position = std::max(0.0, ClipSeconds(clip) - session.startSeconds);
        const std::size_t index = result.items.size();
        if (!key.empty()) itemByKey.emplace(key, index);
        if (clip.groupId >= 0) itemByGroup.emplace(clip.groupId, index);
        result.items.push_back(std::move(item));
    }
    if (onProgress) onProgress(1.0f);
    return result;
}
