#include "aaf/reconform/reconform_match.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "provenance/ledger/file_provenance.h"

ReconformResult gReconformResult;

namespace {

constexpr double kTakeMatchTolerance = 1.0 / 48.0;  // a layer's print position against a take time
constexpr double kTakeClusterSpan = 1.0 / 24.0;     // placements this close are one take
constexpr double kFallbackRate = 48000.0;
constexpr std::uint64_t kEventHashBasis = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kEventHashPrime = 0x100000001b3ULL;

// (clip position minus print position, the matched layer's file) per event index.
using Placements = std::map<int, std::vector<std::pair<double, std::string>>>;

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
    for (auto& [eventIdx, pairs] : placements) {
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::vector<const std::pair<double, std::string>*>> clusters;
        for (const auto& pair : pairs) {
            if (clusters.empty() || pair.first > clusters.back().front()->first + kTakeClusterSpan) clusters.emplace_back();
            clusters.back().push_back(&pair);
        }
        for (const auto& cluster : clusters) {
            ReconformTake take;
            take.eventIdx = eventIdx;
            take.offset = static_cast<float>(cluster[cluster.size() / 2]->first);
            if (clusters.size() >= 2) {
                for (const auto* pair : cluster) {
                    if (!pair->second.empty()) take.layerFiles.push_back(pair->second);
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

ReconformResult MatchReconformClips(const SessionImport& session) {
    ReconformResult result;

    // Pass 1: the provenance of every distinct source, read once.
    std::unordered_map<std::string, FileProvenance> provenanceBySource;
    for (const SessionClip& clip : session.clips) {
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

    // Pass 2: placements of takes, per print and event.
    std::unordered_map<std::string, Placements> placementsByPrint;
    for (const SessionClip& clip : session.clips) {
        const FileProvenance* provenance = provenanceOf(clip);
        if (provenance == nullptr || provenance->printId.empty()) continue;
        const double takeTime = ParseTakeSuffix(clip.sourceName);
        if (takeTime < 0) continue;
        const double position = ClipSeconds(clip) - session.startSeconds;
        for (const Layer& layer : provenance->layers) {
            if (layer.eventIdx < 0) continue;
            const double printTime = static_cast<double>(layer.startTime) + layer.deconOffset;
            if (std::fabs(printTime - takeTime) > kTakeMatchTolerance) continue;
            placementsByPrint[provenance->printId][layer.eventIdx].emplace_back(position - takeTime, layer.filepath);
        }
    }

    // Pass 3: items.
    std::unordered_map<std::string, std::size_t> itemByKey;
    std::unordered_map<std::int64_t, std::size_t> itemByGroup;
    for (const SessionClip& clip : session.clips) {
        if (IsFadeClipName(clip.sourceName)) continue;
        const FileProvenance* provenance = provenanceOf(clip);
        if (clip.groupId >= 0 && itemByGroup.count(clip.groupId) != 0) continue;
        const std::string key = provenance != nullptr ? ItemKey(*provenance, clip) : std::string();
        if (!key.empty()) {
            const auto found = itemByKey.find(key);
            if (found != itemByKey.end()) {
                if (clip.groupId >= 0) itemByGroup[clip.groupId] = found->second;
                continue;
            }
        }
        ReconformItem item;
        item.clip = clip;
        if (provenance != nullptr) {
            item.sessionWide = provenance->fromAafExport;
            item.layers = provenance->layers;
            item.events = provenance->events;
            const auto placements = placementsByPrint.find(provenance->printId);
            if (!provenance->printId.empty() && placements != placementsByPrint.end()) {
                item.takes = BuildTakes(placements->second);
            }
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
    return result;
}
