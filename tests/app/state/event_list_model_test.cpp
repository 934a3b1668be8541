/*
 * Tests how the event list gets its order, its layer figures and its blocks. UpdateEventListCache
 * sorts on each call, but recounts layers and picks weight marks only when the number of events,
 * the number of layers or the generation changes. BuildEventListGroups walks that order and
 * gathers events by folder name, limited to one scene if a valid one is chosen. The last test goes
 * through the cached calls, where the order must be refreshed before the blocks are asked for.
 */
#include "app/state/event_list_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/fixed_text.h"

namespace {

// An empty group leaves the event ungrouped.
Event TimedEvent(float time, const char* group = "") {
    Event event;
    event.time = time;
    CopyFixedText(event.folder, group);
    return event;
}

// The index is not checked, which lets a test make layers that belong to no event.
Layer WeightedLayer(int eventIndex, float weight, bool muted = false) {
    Layer layer;
    layer.eventIdx = eventIndex;
    layer.weight = weight;
    layer.muted = muted;
    return layer;
}

// Only the first CachedSampleCount entries of a row are marks, so the rest must not be compared.
// The event must have a row in samples.
std::vector<float> CachedMarks(const EventListCache& cache, int event) {
    return std::vector<float>(cache.samples[event].begin(), cache.samples[event].begin() + CachedSampleCount(cache, event));
}

TEST(EventListCache, OrdersByTimeAndCountsLayersWithFiveMarksAtMost) {
    const std::vector<Event> events = {TimedEvent(3), TimedEvent(1), TimedEvent(2), TimedEvent(1)};
    std::vector<Layer> layers;
    // Event 0: eight unmuted weights given out of order, one muted; event 2: one layer.
    for (float w : {0.7f, 0.1f, 0.8f, 0.3f, 0.5f, 0.2f, 0.6f, 0.4f}) layers.push_back(WeightedLayer(0, w));
    // Being muted, this layer gives no mark, or 0.95 would be the highest. It still counts as a
    // layer, which makes the count 9 and not 8.
    layers.push_back(WeightedLayer(0, 0.95f, true));
    layers.push_back(WeightedLayer(2, 0.5f));
    layers.push_back(WeightedLayer(9, 0.5f));   // names no event
    layers.push_back(WeightedLayer(-1, 0.5f));
    EventListCache cache;
    UpdateEventListCache(cache, events, layers, 0);
    EXPECT_EQ(cache.order, (std::vector<int>{1, 3, 2, 0}));  // equal times keep index order
    EXPECT_EQ(cache.layerCount, (std::vector<int>{9, 0, 1, 0}));
    // Sorted 0.1 .. 0.8 (n = 8): positions 0, 2, 4, 6, 7.
    EXPECT_EQ(CachedMarks(cache, 0), (std::vector<float>{0.1f, 0.3f, 0.5f, 0.7f, 0.8f}));
    EXPECT_EQ(CachedMarks(cache, 2), (std::vector<float>{0.5f}));
    EXPECT_TRUE(CachedMarks(cache, 1).empty());
    // Index 4 is one past the last of the four events; it and -1 give 0 instead of reading outside
    // the counts.
    EXPECT_EQ(CachedLayerCount(cache, 4), 0);
    EXPECT_EQ(CachedLayerCount(cache, -1), 0);
}

// The key is made of the two counts and the generation, so an edit that alters none of them leaves
// the old marks in place.
TEST(EventListCache, KeepsItsFiguresUntilACountOrTheGenerationChanges) {
    std::vector<Event> events = {TimedEvent(1), TimedEvent(2)};
    std::vector<Layer> layers = {WeightedLayer(0, 0.2f), WeightedLayer(0, 0.9f)};
    EventListCache cache;
    UpdateEventListCache(cache, events, layers, 5);
    ASSERT_EQ(cache.rebuilds, 1);
    // A change without a key change is not seen, though the order always is.
    layers[1].muted = true;
    events[0].time = 3;
    UpdateEventListCache(cache, events, layers, 5);
    EXPECT_EQ(cache.rebuilds, 1);
    EXPECT_EQ(CachedMarks(cache, 0), (std::vector<float>{0.2f, 0.9f}));
    EXPECT_EQ(cache.order, (std::vector<int>{1, 0}));
    struct Change {
        const char* what;
        int eventsAdded;
        int layersAdded;
        int generation;
    };
    // The generation stays at 6 in the last two rows, so there only the count differs from the
    // call before.
    const Change changes[] = {{"generation", 0, 0, 6}, {"layer count", 0, 1, 6}, {"event count", 1, 0, 6}};
    int expected = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        if (change.eventsAdded) events.push_back(TimedEvent(0));
        if (change.layersAdded) layers.push_back(WeightedLayer(1, 0.4f));
        UpdateEventListCache(cache, events, layers, change.generation);
        // Each change must cost exactly one rebuild, taking the counter from 1 to 2, 3 and 4.
        EXPECT_EQ(cache.rebuilds, ++expected);
        EXPECT_EQ(cache.layerCount.size(), events.size());
    }
    // The earlier mute shows at last: 0.9 is gone. The layer added in the loop went to event 1, so
    // it does not appear here.
    EXPECT_EQ(CachedMarks(cache, 0), (std::vector<float>{0.2f}));
}

std::vector<std::string> GroupNames(const std::vector<EventListGroup>& groups) {
    std::vector<std::string> names;
    for (const EventListGroup& group : groups) names.push_back(group.name);
    return names;
}

// A block is placed by its earliest member, and later members follow it there. The time order is
// 4, 1, 2, 5, 0, 3, so event 3 joins A, already opened by event 1, although B's event 0 comes
// before it.
TEST(EventListGroups, BlocksSortByTheirEarliestEventAndEqualKeysKeepTheOrderMet) {
    const std::vector<Event> events = {TimedEvent(2, "B"), TimedEvent(1, "A"), TimedEvent(1, ""),
                                       TimedEvent(2, "A"), TimedEvent(0.5f, "C"), TimedEvent(1, "D")};
    EventListCache cache;
    // Sorts the order alone; grouping needs no layer figures.
    SortEventListOrder(cache, events);
    const std::vector<EventListGroup> groups = BuildEventListGroups(cache.order, events, {}, -1);
    // Met in time order: C (0.5), A (1, event 1), ungrouped (1, event 2), D (1), B (2).
    EXPECT_EQ(GroupNames(groups), (std::vector<std::string>{"C", "A", "", "D", "B"}));
    EXPECT_EQ(groups[1].members, (std::vector<int>{1, 3}));
    EXPECT_FLOAT_EQ(groups[1].sortKey, 1);
    // Indices outside the events are skipped.
    const std::vector<EventListGroup> odd = BuildEventListGroups({-1, 7, 4}, events, {}, -1);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].members, (std::vector<int>{4}));
}

// Events 1 and 2 lie exactly on the scene's start and end, so a strict comparison at either end
// would lose one of them.
TEST(EventListGroups, AChosenSceneListsOnlyItsEventsEndsIncluded) {
    const std::vector<Event> events = {TimedEvent(1, "A"), TimedEvent(2, "B"), TimedEvent(3, "B"), TimedEvent(4)};
    Scene scene;
    scene.inTime = 2;
    scene.outTime = 3;
    EventListCache cache;
    SortEventListOrder(cache, events);
    const std::vector<EventListGroup> groups = BuildEventListGroups(cache.order, events, {scene}, 0);
    ASSERT_EQ(GroupNames(groups), (std::vector<std::string>{"B"}));
    EXPECT_EQ(groups[0].members, (std::vector<int>{1, 2}));
    // An invalid chosen scene lists everything.
    EXPECT_EQ(BuildEventListGroups(cache.order, events, {scene}, 3).size(), 3u);
}

TEST(EventListGroups, TheTabKeepsOrderAndBlocksUntilTheEventsGenerationOrTheSceneMoves) {
    auto document = std::make_unique<ProjectDocument>();
    InitProjectDocument(*document);
    document->events = {TimedEvent(3, "A"), TimedEvent(1), TimedEvent(2, "A")};
    document->eventsEditGeneration.fetch_add(1);
    Scene scene;
    scene.inTime = 2;
    scene.outTime = 3;
    document->scenes = {scene};
    // Both caches live outside the lambda, so they carry over from one frame to the next as the
    // test needs.
    EventListCache cache;
    EventListGroupsCache kept;
    auto frame = [&](int chosenScene) {
        RefreshEventListCache(cache, *document);
        return GroupNames(CachedEventListGroups(kept, cache, document->events, document->scenes, chosenScene));
    };
    EXPECT_EQ(frame(-1), (std::vector<std::string>{"", "A"}));
    EXPECT_EQ(frame(-1), (std::vector<std::string>{"", "A"}));
    // The second frame had the same generation and the same scene choice, so it reused the blocks.
    EXPECT_EQ(kept.builds, 1);
    EXPECT_EQ(cache.order, (std::vector<int>{1, 2, 0}));

    // An edit that raises the generation is seen at the next frame: event 1 moves last and joins B.
    document->events[1].time = 4;
    CopyFixedText(document->events[1].folder, "B");
    document->eventsEditGeneration.fetch_add(1);
    EXPECT_EQ(frame(-1), (std::vector<std::string>{"A", "B"}));
    // The times are now 3, 4 and 2, which puts event 2 first and event 1 last.
    EXPECT_EQ(cache.order, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(kept.builds, 2);

    // Choosing a scene, and moving its times, build the blocks again.
    EXPECT_EQ(frame(0), (std::vector<std::string>{"A"}));
    // No generation is raised here, so the kept blocks must also depend on the scene's times.
    // Moving the end from 3 to 5 lets in event 1 at time 4.
    document->scenes[0].outTime = 5;
    EXPECT_EQ(frame(0), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(kept.builds, 4);
}

}  // namespace
