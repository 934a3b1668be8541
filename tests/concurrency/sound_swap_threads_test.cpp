// "Next sound" racing a build: one thread rebuilds the layers, another swaps layer sounds, a third
// syncs a Bed event as the project commands do, while this thread plays the timeline, which only
// try-locks the layers. Built under ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/generate/bed_layers.h"
#include "library/generate/layer_generation.h"
#include "library/generate/sound_swap.h"
#include "library/words/keyword_index.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "support/analysed_sound.h"
#include "support/temp_dir.h"

namespace {

Event MakeEvent(int shape, float time, float duration, const char* keywords) {
    Event event;
    InitEvent(event);
    event.shape = shape;
    event.time = time;
    event.duration = duration;
    event.syncOffset = 0.0f;
    FillCurve(event.weight, 0.5f);
    FillCurve(event.intensity, 0.7f);
    std::snprintf(event.keywords, sizeof event.keywords, "%s", keywords);
    return event;
}

TEST(SoundSwapThreads, SwapsAndBedSyncsRaceBuildsWhileTheTimelineTryLocks) {
    qvtest::TempDir dir;
    auto library = std::make_unique<SoundLibrary>();
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "Doors";
    const char* names[] = {"DOORWood_Door Slam Heavy_01", "DOORWood_Door Slam Oak_02", "DOORMetl_Door Slam Steel_03",
                           "DOORWood_Door Slam Barn_04", "AMBWind_Wind Gust_01"};
    for (int i = 0; i < 5; ++i) {
        LibraryFile row;
        const qvtest::AnalysedSoundShape shape{0.6f + 0.2f * float(i), 0.2f * float(i - 2), 3.0f};
        ASSERT_TRUE(qvtest::WriteAnalysedSound(dir.File(std::string(names[i]) + ".wav"), names[i], shape, row));
        palette.files.push_back(row);
    }
    const std::string bedMember = palette.files[4].path;
    library->palettes.push_back(std::move(palette));
    RebuildKeywordIndex(*library);

    auto document = std::make_unique<ProjectDocument>();
    InitProjectDocument(*document);
    document->events.push_back(MakeEvent(kShapeSpot, 1.0f, 1.0f, "door slam"));
    document->events.push_back(MakeEvent(kShapeBloom, 3.0f, 2.0f, "door"));
    document->events.push_back(MakeEvent(kShapeFill, 6.0f, 3.0f, "wind"));
    Event bed = MakeEvent(kShapeBed, 0.0f, 10.0f, "");
    bed.pinnedFiles = {bedMember};
    bed.locked = true;
    document->events.push_back(bed);
    const int bedIndex = 3;
    BuildEventLayers(*document, *library, -1, -1.0f, -1.0f, false, false, 1);
    ASSERT_FALSE(document->layers.empty());

    std::atomic<int> running{3};
    std::atomic<int> swapped{0};
    std::thread builder([&] {
        for (int k = 0; k < 6; ++k) BuildEventLayers(*document, *library, -1, -1.0f, -1.0f, false, k % 2 == 1, 7 + k);
        running.fetch_sub(1);
    });
    std::thread swapper([&] {
        for (int k = 0; k < 40; ++k) {
            if (SwapLayerSound(*document, k % 10, *library)) swapped.fetch_add(1);
        }
        running.fetch_sub(1);
    });
    std::thread syncer([&] {
        for (int k = 0; k < 40; ++k) SyncBedLayers(*document, bedIndex);
        running.fetch_sub(1);
    });

    // The timeline: draws the layers in the frames in which it gets the lock, and at least once, as
    // the three threads may all be done before its first frame on a loaded machine.
    int drawn = 0;
    while (running.load() > 0 || drawn == 0) {
        std::unique_lock<std::recursive_mutex> lock(document->layersMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            std::this_thread::yield();
            continue;
        }
        for (const Layer& layer : document->layers) {
            EXPECT_GE(layer.eventIdx, 0);
            EXPECT_LT(layer.eventIdx, static_cast<int>(document->events.size()));
            EXPECT_GE(layer.duration, 0.0f);
        }
        ++drawn;
    }
    builder.join();
    swapper.join();
    syncer.join();

    EXPECT_GT(swapped.load(), 0);
    int bedLayers = 0;
    for (const Layer& layer : document->layers) {
        if (layer.eventIdx != bedIndex) continue;
        ++bedLayers;
        EXPECT_EQ(layer.filepath, bedMember);
        EXPECT_EQ(layer.procMode, kProcFill);
    }
    EXPECT_EQ(bedLayers, 1);
}

}  // namespace
