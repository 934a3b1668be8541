#pragma once
// The model of the Events tab's list: the events in time order with per-event layer figures kept
// between frames, and the blocks of rows (named groups and the ungrouped block) built afresh each
// frame from that order. Window-free; UI thread.
//
// Design note: reading the time and group of every event means a pass over thousands of large
// records, which costs far more than drawing the few rows in view. The tab's frame therefore keeps
// the time order and the blocks of rows until the document's events edit generation moves (every
// change of the event list, an event's time or its group raises it), the chosen scene or its
// times change. The layer figures need a pass over every layer and are kept until the event count,
// the layer count or the layers' edit generation changes. An unchanged frame reads no event.

#include <array>
#include <string>
#include <vector>

#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

// Most weight marks a row shows.
inline constexpr int kEventListSamples = 5;

struct EventListCache {
    std::vector<int> order;        // every event index, by `time` ascending (equal times by index, NaN last)
    std::vector<int> layerCount;   // per event: its layers, muted ones included
    std::vector<int> sampleCount;  // per event: 0..5 weight marks
    std::vector<std::array<float, kEventListSamples>> samples;  // per event: the unmuted layers' weights
    // The keys the layer figures were built for; -1 before the first build.
    int eventCount = -1;
    int layerCountKey = -1;
    int generation = -1;
    int rebuilds = 0;              // how many times the layer figures were built
    std::vector<float> sortTimes;  // the sort's copy of the times, kept between frames
    int orderGeneration = -1;      // the events edit generation `order` was sorted for
    int orderSorts = 0;            // how many times RefreshEventListCache sorted the order
};

// Puts the cache's order in time order of the events (kept as it is when it still holds); the
// layer figures are left alone.
void SortEventListOrder(EventListCache& cache, const std::vector<Event>& events);

// The whole update of a frame: the order, then the layer figures when the event count, the layer
// count or generation differs from the kept ones. Layers naming no valid event are skipped. With
// more than five unmuted layers an event keeps the weights at positions 0, n/4, n/2, 3n/4 and n-1 of
// its sorted weights.
void UpdateEventListCache(EventListCache& cache, const std::vector<Event>& events, const std::vector<Layer>& layers,
                          int generation);

// The tab's update of a frame on the open project: the order sorted again only when the events edit
// generation moved, then the layer figures as UpdateEventListCache builds them, with the layers'
// edit generation, when the layers can be had without waiting (a build may hold them).
void RefreshEventListCache(EventListCache& cache, ProjectDocument& document);

// One block of list rows: a named group, or (empty name) the ungrouped events.
struct EventListGroup {
    std::string name;              // the members' `folder`
    std::vector<int> members;      // event indices in time order
    float sortKey = 0;             // `time` of the first member
};

// The blocks of the list for a time order: with a valid chosen scene only the events whose time
// lies within the scene (ends included). Blocks come in the order they are met, which for a time
// order is the order of their earliest events (equal ones as met). Indices outside the events are
// skipped.
std::vector<EventListGroup> BuildEventListGroups(const std::vector<int>& order, const std::vector<Event>& events,
                                                 const std::vector<Scene>& scenes, int chosenScene);

// The blocks of the list kept between frames: built again by BuildEventListGroups when the order
// was sorted since, or the chosen scene, the scene count or the chosen scene's times differ from
// the kept ones.
struct EventListGroupsCache {
    std::vector<EventListGroup> groups;
    int orderSorts = -1;
    int chosenScene = -2;
    std::size_t sceneCount = 0;
    float in = 0;
    float out = 0;
    int builds = 0;  // how many times the blocks were built
};
const std::vector<EventListGroup>& CachedEventListGroups(EventListGroupsCache& kept, const EventListCache& cache,
                                                         const std::vector<Event>& events,
                                                         const std::vector<Scene>& scenes, int chosenScene);

// The cache's figures of an event, 0 for an index the cache does not cover.
int CachedLayerCount(const EventListCache& cache, int event);
int CachedSampleCount(const EventListCache& cache, int event);
