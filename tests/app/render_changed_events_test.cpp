// The build task: a build of the open project fills its events with layers from the library and
// renders them into the engine as audible voices.

#include "app/render_changed_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/app_state.h"
#include "app/event_commands.h"
#include "app/globals.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "library/generation_random.h"
#include "library/keyword_index.h"
#include "library/sound_analysis.h"
#include "library/sound_library.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// One rate serves both the frame count and the time inside the generator, so seconds turn into the
// right length: 1.2 s gives 57600 frames.
constexpr int kRate = 48000;

// The build works on global state, so the fixture resets the document and the library both before
// and after a test and nothing leaks into the next one.
class RenderChangedEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        InitSoundLibrary(gLibrary);
        // With a fixed clock, whatever the build takes from it is the same on each run.
        SetGenerationClock([] { return int64_t{1700000000}; });
    }
    void TearDown() override {
        SetGenerationClock({});
        InitSoundLibrary(gLibrary);
        ResetDocumentGlobals();
    }

    // A decaying broadband hit, analysed into a palette row.
    void AddSound(LibraryPalette& palette, const std::string& stem, float seconds) {
        qvtest::SoundFileShape shape;
        shape.rate = kRate;
        shape.frames = static_cast<int64_t>(seconds * kRate);
        const std::string path = dir_.File(stem + ".wav");
        // ASSERT_TRUE leaves only this helper, so after a failed write no row is pushed and the
        // test body goes on.
        ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [](int64_t frame, int) {
            const float t = float(frame) / float(kRate);
            const float partials = 0.5f * std::sin(6.2831853f * 420.0f * t) + 0.7f * std::sin(6.2831853f * 1150.0f * t) +
                                   0.5f * std::sin(6.2831853f * 3400.0f * t);
            // The partials sum to at most 1.7, so a sample stays within 0.3 * 1.7 = 0.51 and
            // cannot clip. The envelope has fallen to about 5 % after one second.
            return 0.3f * std::exp(-3.0f * t) * partials;
        }));
        LibraryFile row = InitLibraryFile();
        row.path = path;
        row.name = stem;
        ASSERT_TRUE(AnalyseAudioFile(path, row));
        palette.files.push_back(row);
    }

    // Lives as long as the fixture, so the files that the library rows name by path outlast the
    // build.
    qvtest::TempDir dir_;
};

TEST_F(RenderChangedEventsTest, BuildMakesAudibleVoicesForEveryLayer) {
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "Hits";
    AddSound(palette, "DOORWood_Door Slam_01", 1.0f);
    AddSound(palette, "DOORWood_Door Slam_02", 1.2f);
    AddSound(palette, "DOORWood_Door Knock_03", 0.8f);
    // This copies the palette, so the sounds have to be added first; the index is then rebuilt
    // over the finished library.
    gLibrary.palettes.push_back(palette);
    RebuildKeywordIndex(gLibrary);

    const int spot = AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    // All three file names contain this word. The second event gets no keyword.
    CopyFixedText(gDoc.events[spot].keywords, "door");
    AddEvent(gDoc, 3.0f, kShapeBloom, 0.5f);

    BuildJob job;
    job.mode = 1;
    job.full = true;
    RenderChangedEvents(job);

    EXPECT_TRUE(gApp.busyTask.done.load());
    EXPECT_TRUE(gDoc.built);
    // Held to the end of the test, because the voices are read under the engine's mutex.
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    ASSERT_EQ(gEngine.voices.size(), gDoc.layers.size());
    EXPECT_TRUE(gEngine.voicesReady.load());
    int sounding = 0;
    for (const Voice& voice : gEngine.voices) {
        // Checked before the cast below, which would turn a negative index into a huge one.
        ASSERT_GE(voice.layerIndex, 0);
        const Layer& layer = gDoc.layers[static_cast<std::size_t>(voice.layerIndex)];
        float peak = 0.0f;
        for (const float s : voice.left) peak = std::max(peak, std::fabs(s));
        if (layer.placeholder) {
            EXPECT_EQ(peak, 0.0f) << layer.name;
        } else {
            // A real layer has to reach about -40 dB of full scale, while a placeholder must be
            // exactly silent.
            EXPECT_GT(peak, 0.01f) << layer.name;
            ++sounding;
        }
    }
    // Without this check a build made of placeholders alone would pass the loop.
    EXPECT_GE(sounding, 1);
}

}  // namespace
