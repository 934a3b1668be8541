#include "app/state/event_list_model.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "foundation/fixed_text.h"
#include "foundation/shared_sorts.h"

namespace {

bool CoversEvent(const std::vector<int>& figures, int event) {
    return event >= 0 && static_cast<std::size_t>(event) < figures.size();
}

void BuildLayerFigures(EventListCache& cache, std::size_t eventCount, const std::vector<Layer>& layers) {
    cache.layerCount.assign(eventCount, 0);
    cache.sampleCount.assign(eventCount, 0);
    cache.samples.assign(eventCount, {});
    std::vector<std::vector<float>> weights(eventCount);
    for (const Layer& layer : layers) {
        if (layer.eventIdx < 0 || static_cast<std::size_t>(layer.eventIdx) >= eventCount) continue;
        ++cache.layerCount[layer.eventIdx];
        if (!layer.muted) weights[layer.eventIdx].push_back(layer.weight);
    }
    for (std::size_t e = 0; e < eventCount; ++e) {
        std::vector<float>& w = weights[e];
        if (w.empty()) continue;
        std::sort(w.begin(), w.end());
        const std::size_t n = w.size();
        auto& marks = cache.samples[e];
        if (n > static_cast<std::size_t>(kEventListSamples)) {
            const std::size_t at[kEventListSamples] = {0, n / 4, n / 2, 3 * n / 4, n - 1};
            for (int k = 0; k < kEventListSamples; ++k) marks[k] = w[at[k]];
            cache.sampleCount[e] = kEventListSamples;
        } else {
            std::copy(w.begin(), w.end(), marks.begin());
            cache.sampleCount[e] = static_cast<int>(n);
        }
    }
}

}  // namespace

void SortEventListOrder(EventListCache& cache, const std::vector<Event>& events) {
    const std::vector<std::size_t> order =
        StableOrder(events.size(), [&](std::size_t a, std::size_t b) { return events[a].time < events[b].time; });
    cache.order.assign(order.begin(), order.end());
}

void UpdateEventListCache(EventListCache& cache, const std::vector<Event>& events, const std::vector<Layer>& layers,
                          int generation) {
    SortEventListOrder(cache, events);
    const int eventCount = static_cast<int>(events.size());
    const int layerCount = static_cast<int>(layers.size());
    if (eventCount == cache.eventCount && layerCount == cache.layerCountKey && generation == cache.generation) return;
    cache.eventCount = eventCount;
    cache.layerCountKey = layerCount;
    cache.generation = generation;
    BuildLayerFigures(cache, events.size(), layers);
    ++cache.rebuilds;
}

void RefreshEventListCache(EventListCache& cache, ProjectDocument& document) {
    std::unique_lock<std::recursive_mutex> layers(document.layersMutex, std::try_to_lock);
    if (!layers.owns_lock()) {
        SortEventListOrder(cache, document.events);
        return;
    }
    UpdateEventListCache(cache, document.events, document.layers, document.layersEditGeneration.load());
}

std::vector<EventListGroup> BuildEventListGroups(const std::vector<int>& order, const std::vector<Event>& events,
                                                 const std::vector<Scene>& scenes, int chosenScene) {
    const bool filtered = chosenScene >= 0 && static_cast<std::size_t>(chosenScene) < scenes.size();
    const float in = filtered ? scenes[chosenScene].inTime : 0;
    const float out = filtered ? scenes[chosenScene].outTime : 0;
    std::vector<EventListGroup> groups;
    int ungrouped = -1;
    std::unordered_map<std::string_view, int> named;  // views into the events' names
    for (int index : order) {
        if (index < 0 || static_cast<std::size_t>(index) >= events.size()) continue;
        const Event& event = events[index];
        if (filtered && !(event.time >= in && event.time <= out)) continue;
        const std::string_view name = FixedTextView(event.folder);
        int at = ungrouped;
        if (!name.empty()) {
            const auto found = named.find(name);
            at = found == named.end() ? -1 : found->second;
        }
        if (at < 0) {
            at = static_cast<int>(groups.size());
            groups.push_back({std::string(name), {}, event.time});
            if (name.empty()) {
                ungrouped = at;
            } else {
                named.emplace(name, at);
            }
        }
        groups[at].members.push_back(index);
    }
    const std::vector<std::size_t> byKey =
        StableOrder(groups.size(), [&](std::size_t a, std::size_t b) { return groups[a].sortKey < groups[b].sortKey; });
    ApplyOrder(groups, byKey);
    return groups;
}

int CachedLayerCount(const EventListCache& cache, int event) {
    return CoversEvent(cache.layerCount, event) ? cache.layerCount[event] : 0;
}

int CachedSampleCount(const EventListCache& cache, int event) {
    return CoversEvent(cache.sampleCount, event) ? std::clamp(cache.sampleCount[event], 0, kEventListSamples) : 0;
}
