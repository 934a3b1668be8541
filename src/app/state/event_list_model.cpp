#include "app/state/event_list_model.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "foundation/fixed_text.h"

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
    // Events are large records: one pass in index order takes the times into a small array, so the
    // order is checked and sorted without reaching back into the events.
    std::vector<float>& times = cache.sortTimes;
    times.resize(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) times[i] = events[i].time;
    // By time, equal times by index; NaN times last.
    auto before = [&](int a, int b) {
        const float ta = times[a];
        const float tb = times[b];
        const bool aNumber = ta == ta;
        const bool bNumber = tb == tb;
        if (aNumber != bNumber) return aNumber;
        if (aNumber && ta != tb) return ta < tb;
        return a < b;
    };
    // Most frames change no time: the last order still holds and is kept after one pass over it.
    std::vector<int>& order = cache.order;
    bool holds = order.size() == events.size();
    for (std::size_t k = 1; holds && k < order.size(); ++k) holds = before(order[k - 1], order[k]);
    if (holds) return;
    order.resize(events.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), before);
}

namespace {

void UpdateLayerFigures(EventListCache& cache, const std::vector<Event>& events, const std::vector<Layer>& layers,
                        int generation) {
    const int eventCount = static_cast<int>(events.size());
    const int layerCount = static_cast<int>(layers.size());
    if (eventCount == cache.eventCount && layerCount == cache.layerCountKey && generation == cache.generation) return;
    cache.eventCount = eventCount;
    cache.layerCountKey = layerCount;
    cache.generation = generation;
    BuildLayerFigures(cache, events.size(), layers);
    ++cache.rebuilds;
}

}  // namespace

void UpdateEventListCache(EventListCache& cache, const std::vector<Event>& events, const std::vector<Layer>& layers,
                          int generation) {
    SortEventListOrder(cache, events);
    UpdateLayerFigures(cache, events, layers, generation);
}

void RefreshEventListCache(EventListCache& cache, ProjectDocument& document) {
    // Events change on this thread only, so the generation read first covers the events sorted.
    const int eventsGeneration = document.eventsEditGeneration.load();
    if (eventsGeneration != cache.orderGeneration || cache.order.size() != document.events.size()) {
        SortEventListOrder(cache, document.events);
        cache.orderGeneration = eventsGeneration;
        ++cache.orderSorts;
    }
    std::unique_lock<std::recursive_mutex> layers(document.layersMutex, std::try_to_lock);
    if (!layers.owns_lock()) return;
    UpdateLayerFigures(cache, document.events, document.layers, document.layersEditGeneration.load());
}

const std::vector<EventListGroup>& CachedEventListGroups(EventListGroupsCache& kept, const EventListCache& cache,
                                                         const std::vector<Event>& events,
                                                         const std::vector<Scene>& scenes, int chosenScene) {
    const bool filtered = chosenScene >= 0 && static_cast<std::size_t>(chosenScene) < scenes.size();
    const float in = filtered ? scenes[chosenScene].inTime : 0;
    const float out = filtered ? scenes[chosenScene].outTime : 0;
    const bool holds = kept.orderSorts == cache.orderSorts && cache.orderSorts > 0 && kept.chosenScene == chosenScene && kept.sceneCount == scenes.size() && kept.in == in &&
                       kept.out == out;
    if (holds) return kept.groups;
    kept.groups = BuildEventListGroups(cache.order, events, scenes, chosenScene);
    kept.orderSorts = cache.orderSorts;
    kept.chosenScene = chosenScene;
    kept.sceneCount = scenes.size();
    kept.in = in;
    kept.out = out;
    ++kept.builds;
    return kept.groups;
}

std::vector<EventListGroup> BuildEventListGroups(const std::vector<int>& order, const std::vector<Event>& events,
                                                 const std::vector<Scene>& scenes, int chosenScene) {
    const bool filtered = chosenScene >= 0 && static_cast<std::size_t>(chosenScene) < scenes.size();
    const float in = filtered ? scenes[chosenScene].inTime : 0;
    const float out = filtered ? scenes[chosenScene].outTime : 0;
    // One pass in index order over the large event records; the walk in time order below reads
    // only this small array.
    struct Key {
        float time;
        std::string_view name;  // into the event's own text
    };
    std::vector<Key> keys(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) keys[i] = {events[i].time, FixedTextView(events[i].folder)};
    std::vector<EventListGroup> groups;
    int ungrouped = -1;
    std::unordered_map<std::string_view, int> named;
    int last = -1;
    for (int index : order) {
        if (index < 0 || static_cast<std::size_t>(index) >= keys.size()) continue;
        const Key& key = keys[index];
        if (filtered && !(key.time >= in && key.time <= out)) continue;
        int at = ungrouped;
        if (!key.name.empty()) {
            // Groups mostly keep together in time: the block of the event before is tried first.
            if (last >= 0 && groups[last].name == key.name) {
                at = last;
            } else {
                const auto found = named.find(key.name);
                at = found == named.end() ? -1 : found->second;
            }
        }
        if (at < 0) {
            at = static_cast<int>(groups.size());
            groups.push_back({std::string(key.name), {}, key.time});
            if (key.name.empty()) {
                ungrouped = at;
            } else {
                named.emplace(key.name, at);
            }
        }
        groups[at].members.push_back(index);
        last = at;
    }
    // A block is made when its earliest event is met in the time order, so the blocks already stand
    // in the order of their keys, equal keys in the order met.
    return groups;
}

int CachedLayerCount(const EventListCache& cache, int event) {
    return CoversEvent(cache.layerCount, event) ? cache.layerCount[event] : 0;
}

int CachedSampleCount(const EventListCache& cache, int event) {
    return CoversEvent(cache.sampleCount, event) ? std::clamp(cache.sampleCount[event], 0, kEventListSamples) : 0;
}
