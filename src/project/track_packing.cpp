#include "project/track_packing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "foundation/clamp.h"
#include "project/bus_layout.h"
#include "project/project_document.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Orders unordered values after every number, so comparisons on them stay a strict weak order.
bool AscendingLess(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// One lane while a bus is packed: its intervals sorted by start, and the running maximum of their
// ends, so a fit test is one binary search instead of a walk. Intervals with an unordered start
// are never met by the walk that defines a fit, so they are not stored.
struct Lane {
    std::vector<double> starts;
    std::vector<double> ends;
    std::vector<double> maxEndBefore;  // [i]: the largest end among intervals 0..i (NaN skipped)

    // The walk over the intervals in start order succeeds at the first start >= e - tolerance and
    // fails at an earlier interval whose end > s + tolerance; so the layer fits exactly when no
    // interval before that first start ends after s + tolerance.
    bool Fits(double s, double e) const {
        if (starts.empty()) return true;
        const double limit = e - kLaneTolerance;
        // Layers mostly arrive in time order: decide from the lane's last interval and its
        // overall largest end when that is enough.
        if (!(maxEndBefore.back() > s + kLaneTolerance)) return true;
        if (starts.back() < limit) return false;
        const size_t stop = std::isnan(limit)
                                ? starts.size()
                                : static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), limit) -
                                                      starts.begin());
        return stop == 0 || !(maxEndBefore[stop - 1] > s + kLaneTolerance);
    }

    void Insert(double s, double e) {
        if (std::isnan(s)) return;
        const size_t at =
            static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), s) - starts.begin());
        starts.insert(starts.begin() + at, s);
        ends.insert(ends.begin() + at, e);
        maxEndBefore.resize(starts.size());
        double running = at > 0 ? maxEndBefore[at - 1] : -static_cast<double>(kInf);
        for (size_t i = at; i < ends.size(); ++i) {
            if (ends[i] > running) running = ends[i];
            maxEndBefore[i] = running;
        }
    }
};

// Packs the given layers (indices in vector order, all on one bus) and returns the lanes used.
int PackLayerList(const std::vector<Event>& events, std::vector<Layer>& layers, std::vector<int> onBus) {
    if (onBus.empty()) return 0;
    // Group by event index (ascending; an invalid index is a group of its own), keeping vector
    // order inside each group.
    std::stable_sort(onBus.begin(), onBus.end(),
                     [&](int a, int b) { return layers[a].eventIdx < layers[b].eventIdx; });
    struct Group {
        RepackEventKey key;
        size_t begin;
        size_t end;
    };
    std::vector<Group> groups;
    const int eventCount = static_cast<int>(events.size());
    for (size_t i = 0; i < onBus.size();) {
        size_t j = i;
        const int eventIdx = layers[onBus[i]].eventIdx;
        while (j < onBus.size() && layers[onBus[j]].eventIdx == eventIdx) ++j;
        Group group{{}, i, j};
        group.key.eventIdx = eventIdx;
        group.key.hero = eventIdx >= 0 && eventIdx < eventCount && events[eventIdx].hero;
        group.key.layerCount = static_cast<int>(j - i);
        group.key.earliestStart = kNoLayerStart;
        for (size_t k = i; k < j; ++k) {
            const float start = layers[onBus[k]].startTime;
            if (start < group.key.earliestStart) group.key.earliestStart = start;
        }
        groups.push_back(group);
        i = j;
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return RepackOrderLess(a.key, b.key); });

    std::vector<Lane> lanes;
    for (const Group& group : groups) {
        // Loudest first, then earliest, then lowest index; unordered values last.
        std::sort(onBus.begin() + static_cast<long>(group.begin), onBus.begin() + static_cast<long>(group.end),
                  [&](int a, int b) {
                      const Layer& la = layers[a];
                      const Layer& lb = layers[b];
                      if (AscendingLess(-la.layerGain, -lb.layerGain)) return true;
                      if (AscendingLess(-lb.layerGain, -la.layerGain)) return false;
                      if (AscendingLess(la.startTime, lb.startTime)) return true;
                      if (AscendingLess(lb.startTime, la.startTime)) return false;
                      return a < b;
                  });
        for (size_t k = group.begin; k < group.end; ++k) {
            Layer& layer = layers[onBus[k]];
            const double s = layer.startTime;
            const double e = static_cast<double>(layer.startTime + layer.duration);
            size_t lane = 0;
            while (lane < lanes.size() && !lanes[lane].Fits(s, e)) ++lane;
            if (lane == lanes.size()) lanes.emplace_back();
            lanes[lane].Insert(s, e);
            layer.groupTrack = static_cast<int>(lane);
            layer.track = -1;
        }
    }
    return static_cast<int>(lanes.size());
}

}  // namespace

bool RepackOrderLess(const RepackEventKey& a, const RepackEventKey& b) {
    if (a.hero != b.hero) return a.hero;
    if (a.layerCount != b.layerCount) return a.layerCount > b.layerCount;
    if (AscendingLess(a.earliestStart, b.earliestStart)) return true;
    if (AscendingLess(b.earliestStart, a.earliestStart)) return false;
    return a.eventIdx < b.eventIdx;
}

float EarliestLayerStart(const std::vector<Layer>& layers, const std::vector<int>& layerIndices) {
    float earliest = kNoLayerStart;
    for (int i : layerIndices) {
        if (i < 0 || static_cast<size_t>(i) >= layers.size()) continue;
        if (layers[i].startTime < earliest) earliest = layers[i].startTime;
    }
    return earliest;
}

int PackBusTracks(const std::vector<Event>& events, std::vector<Layer>& layers, int bus) {
    std::vector<int> onBus;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].group == bus) onBus.push_back(static_cast<int>(i));
    }
    return PackLayerList(events, layers, std::move(onBus));
}

uint64_t HashPackedLayout(const std::vector<Layer>& layers) {
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(layers.size())) ^ 0x14650fb0739d0383ull) * kPrime;
    auto mix = [&](uint32_t v) { h = (h ^ v) * kPrime; };
    for (const Layer& layer : layers) {
        mix(static_cast<uint32_t>(layer.group) + 1u);
        mix(static_cast<uint32_t>(layer.groupTrack) + 1u);
        mix(static_cast<uint32_t>(TruncateToInt32(static_cast<double>(layer.startTime) * 1000.0)));
        mix(static_cast<uint32_t>(TruncateToInt32(static_cast<double>(layer.duration) * 1000.0)));
    }
    return h;
}

void RepackAllTracks(ProjectDocument& document) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    TrackLayout& layout = document.trackLayout;
    std::vector<Layer>& layers = document.layers;
    const int eventCount = static_cast<int>(document.events.size());

    int rerouted = 0;
    for (Layer& layer : layers) {
        if (layer.eventIdx < 0 || layer.eventIdx >= eventCount) continue;
        const int bus = ResolveEventBus(layout, document.events[layer.eventIdx]);
        if (bus != layer.group) {
            layer.group = bus;
            ++rerouted;
        }
    }
    if (rerouted > 0) std::printf("[Layout] re-routed %d block(s) whose bus had gone stale\n", rerouted);

    const int liveCount = LiveBusCount(layout);
    std::vector<int> onBus[kMaxBusses];
    for (size_t i = 0; i < layers.size(); ++i) {
        const int group = layers[i].group;
        if (group >= 0 && group < liveCount) onBus[group].push_back(static_cast<int>(i));
    }
    for (int b = 0; b < liveCount; ++b) {
        layout.buses[b].tracksUsed = PackLayerList(document.events, layers, std::move(onBus[b]));
    }

    int firstTrack[kMaxBusses];
    for (int b = 0; b < liveCount; ++b) firstTrack[b] = GetBusFirstTrack(layout, b);
    for (Layer& layer : layers) {
        layer.track = layer.group >= 0 && layer.group < liveCount ? firstTrack[layer.group] + layer.groupTrack : -1;
    }

    ReportTrackOverlaps(document, "RepackAllTracks");

    const uint64_t hash = HashPackedLayout(layers);
    if (hash != document.layoutHash) {
        document.layoutHash = hash;
        document.layoutGeneration.fetch_add(1);
    }
}

int ReportTrackOverlaps(const ProjectDocument& document, const char* caller) {
    const std::vector<Layer>& layers = document.layers;
    std::vector<int> reported;
    for (size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        if (layer.track >= 0 && !layer.muted && layer.duration > 0.0f) reported.push_back(static_cast<int>(i));
    }
    // By track, then by the moment the layer sounds, then by index.
    auto sounds = [&](int i) { return static_cast<double>(layers[i].startTime) + layers[i].deconOffset; };
    std::sort(reported.begin(), reported.end(), [&](int a, int b) {
        if (layers[a].track != layers[b].track) return layers[a].track < layers[b].track;
        if (AscendingLess(sounds(a), sounds(b))) return true;
        if (AscendingLess(sounds(b), sounds(a))) return false;
        return a < b;
    });
    int overlaps = 0;
    for (size_t k = 1; k < reported.size(); ++k) {
        const Layer& earlier = layers[reported[k - 1]];
        const Layer& later = layers[reported[k]];
        if (earlier.track != later.track) continue;
        const double end = sounds(reported[k - 1]) + earlier.duration;
        const double start = sounds(reported[k]);
        if (!(end - kReportedOverlap > start)) continue;
        if (++overlaps > kReportedOverlapLines) continue;
        std::printf("[Layout] OVERLAP on track %d (%s): \"%s\" (event %d, bus %d) runs to %.3fs but \"%s\" "
                    "(event %d, bus %d) starts at %.3fs - %.3fs of overlap\n",
                    earlier.track, caller ? caller : "", earlier.name.c_str(), earlier.eventIdx, earlier.group, end,
                    later.name.c_str(), later.eventIdx, later.group, start, end - start);
    }
    if (overlaps > kReportedOverlapLines) {
        std::printf("[Layout] \xE2\x80\xA6" "and %d more overlapping pair(s)\n", overlaps - kReportedOverlapLines);
    }
    return overlaps;
}
