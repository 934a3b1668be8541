#include "project/track_packing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "foundation/clamp.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/sounding_time.h"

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

// What the packer, the overlap report and the layout hash read of one layer. A repack copies these
// once: layer records are a dozen memory lines apart, so sorting and walking the copies stays in cache where
// chasing the records would miss on nearly every access.
struct PackItem {
    float start = 0.0f;
    float duration = 0.0f;
    float gain = 1.0f;
    float deconOffset = 0.0f;
    int eventIdx = -1;
    int group = 0;
    int groupTrack = 0;
    int track = 0;
    bool muted = false;
};

PackItem PackItemOf(const Layer& layer) {
    PackItem item;
    item.start = layer.startTime;
    item.duration = layer.duration;
    item.gain = layer.layerGain;
    item.deconOffset = layer.deconOffset;
    item.eventIdx = layer.eventIdx;
    item.group = layer.group;
    item.groupTrack = layer.groupTrack;
    item.track = layer.track;
    item.muted = layer.muted;
    return item;
}

// Packs the given items (indices in vector order, all on one bus): sets their groupTrack and their
// track to -1, and returns the lanes used.
int PackItemList(const std::vector<Event>& events, std::vector<PackItem>& items, std::vector<int> onBus) {
    if (onBus.empty()) return 0;
    // Group by event index (ascending; an invalid index is a group of its own), keeping vector
    // order inside each group.
    std::stable_sort(onBus.begin(), onBus.end(),
                     [&](int a, int b) { return items[a].eventIdx < items[b].eventIdx; });
    struct Group {
        RepackEventKey key;
        size_t begin;
        size_t end;
    };
    std::vector<Group> groups;
    const int eventCount = static_cast<int>(events.size());
    for (size_t i = 0; i < onBus.size();) {
        size_t j = i;
        const int eventIdx = items[onBus[i]].eventIdx;
        while (j < onBus.size() && items[onBus[j]].eventIdx == eventIdx) ++j;
        Group group{{}, i, j};
        group.key.eventIdx = eventIdx;
        group.key.hero = eventIdx >= 0 && eventIdx < eventCount && events[eventIdx].hero;
        group.key.layerCount = static_cast<int>(j - i);
        group.key.earliestStart = kNoLayerStart;
        for (size_t k = i; k < j; ++k) {
            const float start = items[onBus[k]].start;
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
                      const PackItem& la = items[a];
                      const PackItem& lb = items[b];
                      if (AscendingLess(-la.gain, -lb.gain)) return true;
                      if (AscendingLess(-lb.gain, -la.gain)) return false;
                      if (AscendingLess(la.start, lb.start)) return true;
                      if (AscendingLess(lb.start, la.start)) return false;
                      return a < b;
                  });
        for (size_t k = group.begin; k < group.end; ++k) {
            PackItem& item = items[onBus[k]];
            const double s = item.start;
            const double e = static_cast<double>(item.start + item.duration);
            size_t lane = 0;
            while (lane < lanes.size() && !lanes[lane].Fits(s, e)) ++lane;
            if (lane == lanes.size()) lanes.emplace_back();
            lanes[lane].Insert(s, e);
            item.groupTrack = static_cast<int>(lane);
            item.track = -1;
        }
    }
    return static_cast<int>(lanes.size());
}

// The layout hash, fed one layer at a time in vector order.
constexpr uint64_t kLayoutHashPrime = 0x100000001b3ull;

uint64_t StartLayoutHash(size_t layerCount) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(layerCount)) ^ 0x14650fb0739d0383ull) * kLayoutHashPrime;
}

void MixLayoutHash(uint64_t& h, int group, int groupTrack, float start, float duration) {
    auto mix = [&](uint32_t v) { h = (h ^ v) * kLayoutHashPrime; };
    mix(static_cast<uint32_t>(group) + 1u);
    mix(static_cast<uint32_t>(groupTrack) + 1u);
    mix(static_cast<uint32_t>(TruncateToInt32(static_cast<double>(start) * 1000.0)));
    mix(static_cast<uint32_t>(TruncateToInt32(static_cast<double>(duration) * 1000.0)));
}

// When a layer sounds.
double SoundsAt(const PackItem& item) {
    return SoundingStart(item.start, item.deconOffset);
}

// An integer that orders as AscendingLess orders doubles: NaN after every number, -0 equal to +0.
uint64_t AscendingKey(double v) {
    if (std::isnan(v)) return std::numeric_limits<uint64_t>::max();
    if (v == 0.0) v = 0.0;
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    constexpr uint64_t kSign = 0x8000000000000000ull;
    return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

// ReportTrackOverlaps over the compact copies; `layers` only gives the names of reported pairs.
int ReportItemOverlaps(const std::vector<Layer>& layers, const std::vector<PackItem>& items, const char* caller) {
    struct Entry {
        uint64_t soundsKey;
        int track;
        int index;
    };
    std::vector<Entry> listed;
    listed.reserve(items.size());
    int highestTrack = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        const PackItem& item = items[i];
        if (item.track >= 0 && !item.muted && item.duration > 0.0f) {
            listed.push_back({AscendingKey(SoundsAt(item)), item.track, static_cast<int>(i)});
            highestTrack = std::max(highestTrack, item.track);
        }
    }
    // By track, then by the moment the layer sounds, then by index. Tracks are few after a repack,
    // so the entries are dealt into tracks first and only each track's share is sorted.
    auto soundsThenIndex = [](const Entry& a, const Entry& b) {
        return a.soundsKey != b.soundsKey ? a.soundsKey < b.soundsKey : a.index < b.index;
    };
    std::vector<Entry> reported(listed.size());
    if (static_cast<size_t>(highestTrack) <= 2 * listed.size() + 1024) {
        std::vector<size_t> trackBegin(static_cast<size_t>(highestTrack) + 2, 0);
        for (const Entry& entry : listed) ++trackBegin[static_cast<size_t>(entry.track) + 1];
        for (size_t t = 1; t < trackBegin.size(); ++t) trackBegin[t] += trackBegin[t - 1];
        std::vector<size_t> next(trackBegin.begin(), trackBegin.end() - 1);
        for (const Entry& entry : listed) reported[next[static_cast<size_t>(entry.track)]++] = entry;
        for (size_t t = 0; t + 1 < trackBegin.size(); ++t) {
            std::sort(reported.begin() + static_cast<long>(trackBegin[t]),
                      reported.begin() + static_cast<long>(trackBegin[t + 1]), soundsThenIndex);
        }
    } else {
        reported = listed;
        std::sort(reported.begin(), reported.end(), [&](const Entry& a, const Entry& b) {
            return a.track != b.track ? a.track < b.track : soundsThenIndex(a, b);
        });
    }
    int overlaps = 0;
    for (size_t k = 1; k < reported.size(); ++k) {
        if (reported[k - 1].track != reported[k].track) continue;
        const Layer& earlierLayer = layers[reported[k - 1].index];
        const PackItem& earlier = items[reported[k - 1].index];
        const Layer& laterLayer = layers[reported[k].index];
        const PackItem& later = items[reported[k].index];
        const double end = SoundsAt(earlier) + earlier.duration;
        const double start = SoundsAt(later);
        if (!(end - kReportedOverlap > start)) continue;
        if (++overlaps > kReportedOverlapLines) continue;
        std::printf("[Layout] OVERLAP on track %d (%s): \"%s\" (event %d, bus %d) runs to %.3fs but \"%s\" "
                    "(event %d, bus %d) starts at %.3fs - %.3fs of overlap\n",
                    earlier.track, caller ? caller : "", earlierLayer.name.c_str(), earlier.eventIdx, earlier.group,
                    end, laterLayer.name.c_str(), later.eventIdx, later.group, start, end - start);
    }
    if (overlaps > kReportedOverlapLines) {
        std::printf("[Layout] \xE2\x80\xA6" "and %d more overlapping pair(s)\n", overlaps - kReportedOverlapLines);
    }
    return overlaps;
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
    std::vector<PackItem> items(layers.size());
    std::vector<int> onBus;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].group != bus) continue;
        items[i] = PackItemOf(layers[i]);
        onBus.push_back(static_cast<int>(i));
    }
    const int lanes = PackItemList(events, items, onBus);
    for (int i : onBus) {
        layers[i].groupTrack = items[i].groupTrack;
        layers[i].track = items[i].track;
    }
    return lanes;
}

uint64_t HashPackedLayout(const std::vector<Layer>& layers) {
    uint64_t h = StartLayoutHash(layers.size());
    for (const Layer& layer : layers) MixLayoutHash(h, layer.group, layer.groupTrack, layer.startTime, layer.duration);
    return h;
}

void RepackAllTracks(ProjectDocument& document) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    TrackLayout& layout = document.trackLayout;
    std::vector<Layer>& layers = document.layers;
    const std::vector<Event>& events = document.events;
    const int eventCount = static_cast<int>(events.size());

    // One pass over the records: re-route, and copy what the rest of the repack reads.
    std::vector<int> eventBus(events.size(), -1);  // resolved on first use
    std::vector<PackItem> items(layers.size());
    int rerouted = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = layers[i];
        if (layer.eventIdx >= 0 && layer.eventIdx < eventCount) {
            int& bus = eventBus[layer.eventIdx];
            if (bus < 0) bus = ResolveEventBus(layout, events[layer.eventIdx]);
            if (bus != layer.group) {
                layer.group = bus;
                ++rerouted;
            }
        }
        items[i] = PackItemOf(layer);
    }
    if (rerouted > 0) std::printf("[Layout] re-routed %d block(s) whose bus had gone stale\n", rerouted);

    const int liveCount = LiveBusCount(layout);
    std::vector<int> onBus[kMaxBusses];
    for (size_t i = 0; i < items.size(); ++i) {
        const int group = items[i].group;
        if (group >= 0 && group < liveCount) onBus[group].push_back(static_cast<int>(i));
    }
    for (int b = 0; b < liveCount; ++b) {
        layout.buses[b].tracksUsed = PackItemList(events, items, std::move(onBus[b]));
    }

    int firstTrack[kMaxBusses];
    for (int b = 0; b < liveCount; ++b) firstTrack[b] = GetBusFirstTrack(layout, b);
    uint64_t hash = StartLayoutHash(items.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        PackItem& item = items[i];
        item.track = item.group >= 0 && item.group < liveCount ? firstTrack[item.group] + item.groupTrack : -1;
        layers[i].groupTrack = item.groupTrack;
        layers[i].track = item.track;
        MixLayoutHash(hash, item.group, item.groupTrack, item.start, item.duration);
    }

    ReportItemOverlaps(layers, items, "RepackAllTracks");

    if (hash != document.layoutHash) {
        document.layoutHash = hash;
        document.layoutGeneration.fetch_add(1);
    }
}

int ReportTrackOverlaps(const ProjectDocument& document, const char* caller) {
    std::vector<PackItem> items(document.layers.size());
    for (size_t i = 0; i < items.size(); ++i) items[i] = PackItemOf(document.layers[i]);
    return ReportItemOverlaps(document.layers, items, caller);
}
