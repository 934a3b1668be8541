// The layer rows' sound changes racing a build: one thread rebuilds the open project's layers, the
// busy-task worker steps a layer back and forward through its history and asks for new sounds,
// while this thread draws as the layer rows do, through a try-lock. Built under ThreadSanitizer by
// scripts/test as well.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/edit/layer_row_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "library/generate/layer_generation.h"
#include "library/records/sound_library.h"
#include "library/words/keyword_index.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "support/analysed_sound.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"

namespace {

// Fills the global library with four door sounds and the global document with two events whose
// keywords match them, then builds the layers once before two threads start changing them. The
// main thread plays the drawing side: it checks the layers under their mutex until both threads
// have counted themselves out. All of this works on process-wide state, so the document and
// library are reset at the start and again at the end, after the joins.
Event MakeStepEvent(int shape, float time, const char* keywords) {
    Event event;
    InitEvent(event);
    event.shape = shape;
    event.time = time;
    event.duration = 1.5f;
    event.syncOffset = 0.0f;
    FillCurve(event.weight, 0.5f);
    FillCurve(event.intensity, 0.7f);
    std::snprintf(event.keywords, sizeof event.keywords, "%s", keywords);
    return event;
}

TEST(LayerRowStepThreads, HistoryStepsAndNextSoundRaceABuildWhileTheRowsTryLock) {
    ResetDocumentGlobals();
    qvtest::TempDir dir;
    InitSoundLibrary(gLibrary);
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "Doors";
    const char* names[] = {"DOORWood_Door Slam Heavy_01", "DOORWood_Door Slam Oak_02", "DOORMetl_Door Slam Steel_03",
                           "DOORWood_Door Slam Barn_04"};
    for (int i = 0; i < 4; ++i) {
        LibraryFile row;
        const qvtest::AnalysedSoundShape shape{0.6f + 0.2f * float(i), 0.2f * float(i - 2), 2.0f};
        ASSERT_TRUE(qvtest::WriteAnalysedSound(dir.File(std::string(names[i]) + ".wav"), names[i], shape, row));
        palette.files.push_back(row);
    }
    gLibrary.palettes.push_back(std::move(palette));
    RebuildKeywordIndex(gLibrary);
    gDoc.events.push_back(MakeStepEvent(kShapeSpot, 1.0f, "door slam"));
    gDoc.events.push_back(MakeStepEvent(kShapeSpot, 4.0f, "door"));
    // This first build runs before any thread starts, so the worker's steps on layer 0 have a
    // layer to act on from their first call.
    BuildEventLayers(gDoc, gLibrary, -1, -1.0f, -1.0f, false, false, 1);
    ASSERT_FALSE(gDoc.layers.empty());

    // One count for each thread below, taken off after its last call; zero tells the drawing loop
    // that no more changes will come.
    std::atomic<int> running{2};
    std::thread builder([&] {
        for (int k = 0; k < 4; ++k) BuildEventLayers(gDoc, gLibrary, -1, -1.0f, -1.0f, false, true, 11 + k);
        running.fetch_sub(1);
    });
    std::thread worker([&] {
        for (int k = 0; k < 12; ++k) {
            // Twelve rounds give four cycles of next, back, forward. The next sound comes first in
            // each cycle, so that the step back can have an earlier sound to return to and the
            // step forward one to come back to.
            if (k % 3 == 0) LoadNextLayerSound(0, 0.0f);
            if (k % 3 == 1) StepLayerSoundBack(0, 0.0f);
            if (k % 3 == 2) StepLayerSoundForward(0, 0.0f);
        }
        running.fetch_sub(1);
    });

    int drawn = 0;
    // The second condition forces at least one checked pass, even if both threads finish before
    // this one ever gets the lock.
    while (running.load() > 0 || drawn == 0) {
        std::unique_lock<std::recursive_mutex> lock(gDoc.layersMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            std::this_thread::yield();
            continue;
        }
        for (const Layer& layer : gDoc.layers) {
            EXPECT_GE(layer.eventIdx, 0);
            EXPECT_LT(layer.eventIdx, static_cast<int>(gDoc.events.size()));
            EXPECT_LE(layer.soundHistory.size(), static_cast<std::size_t>(kSoundHistoryMax));
            // An empty history needs a negative cursor to pass, as 0 is not below a size of 0.
            // With three entries the cursor may be at most 2.
            EXPECT_LT(layer.historyCursor, static_cast<int>(layer.soundHistory.size()));
            if (layer.historyCursor >= 0) {
                // Path and cursor have to change together under the mutex; a step that released it
                // between the two would show up here as a mismatch.
                EXPECT_EQ(layer.filepath, layer.soundHistory[layer.historyCursor].filepath);
            }
        }
        ++drawn;
    }
    builder.join();
    worker.join();
    EXPECT_TRUE(gApp.busyTask.done.load());
    InitSoundLibrary(gLibrary);
    ResetDocumentGlobals();
}

}  // namespace
