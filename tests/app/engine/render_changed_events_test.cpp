// The build task: a build of the open project fills its events with layers from the library and
// renders them into the engine as audible voices; incremental builds, cancelled builds and undo keep
// the voices in step with the layers.

#include "app/engine/render_changed_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include <cstdlib>
#include <map>
#include <utility>

#include "app/edit/batch_event_commands.h"
#include "app/edit/event_commands.h"
#include "app/edit/layer_row_commands.h"
#include "app/edit/pin_ban_commands.h"
#include "app/engine/render_passes.h"
#include "app/engine/voice_refresh.h"
#include "app/frame/timeline_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_mix.h"
#include "audio/render/voice_gain.h"
#include "foundation/fixed_text.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/generation_random.h"
#include "library/records/sound_library.h"
#include "library/words/keyword_index.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;

class RenderChangedEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        InitSoundLibrary(gLibrary);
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
        ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [](int64_t frame, int) {
            const float t = float(frame) / float(kRate);
            const float partials = 0.5f * std::sin(6.2831853f * 420.0f * t) + 0.7f * std::sin(6.2831853f * 1150.0f * t) +
                                   0.5f * std::sin(6.2831853f * 3400.0f * t);
            return 0.3f * std::exp(-3.0f * t) * partials;
        }));
        LibraryFile row = InitLibraryFile();
        row.path = path;
        row.name = stem;
        ASSERT_TRUE(AnalyseAudioFile(path, row));
        palette.files.push_back(row);
    }

    // Three door sounds in one palette, as a scanned library would hold them.
    void MakeFixtureLibrary() {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = "Hits";
        AddSound(palette, "DOORWood_Door Slam_01", 1.0f);
        AddSound(palette, "DOORWood_Door Slam_02", 1.2f);
        AddSound(palette, "DOORWood_Door Knock_03", 0.8f);
        gLibrary.palettes.push_back(palette);
        RebuildKeywordIndex(gLibrary);
    }

    // Door hits every 0.4 s from 0.1 s on.
    void MakeFixtureProject(int events) {
        for (int i = 0; i < events; ++i) {
            const int e = AddEvent(gDoc, 0.1f + 0.4f * static_cast<float>(i), kShapeSpot, 0.5f);
            CopyFixedText(gDoc.events[static_cast<std::size_t>(e)].keywords, "door");
        }
    }

    static void Build(int mode) {
        BuildJob job;
        job.mode = mode;
        job.full = mode == 1 || mode == 2;
        RenderChangedEvents(job);
    }

    // The stereo mix of the first second, played from 0.
    static std::vector<float> MixFirstSecond() {
        gEngine.playhead.store(0);
        gEngine.playing.store(true);
        std::vector<float> out;
        std::vector<float> left(kMixBlockFrames), right(kMixBlockFrames);
        for (int done = 0; done < kRate; done += kMixBlockFrames) {
            MixStereoBlock(gEngine, left.data(), right.data(), kMixBlockFrames);
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        }
        gEngine.playing.store(false);
        return out;
    }

    // One voice per layer, each pointing at its layer by position and id, and a clean check.
    static void ExpectVoicesInStep(const char* when) {
        {
            std::lock_guard<std::mutex> lock(gEngine.mutex);
            ASSERT_EQ(gEngine.voices.size(), gDoc.layers.size()) << when;
            for (const Voice& voice : gEngine.voices) {
                ASSERT_GE(voice.layerIndex, 0) << when;
                ASSERT_LT(static_cast<std::size_t>(voice.layerIndex), gDoc.layers.size()) << when;
                EXPECT_EQ(gDoc.layers[static_cast<std::size_t>(voice.layerIndex)].id, voice.layerId) << when;
            }
        }
        EXPECT_TRUE(CheckRenderCacheIntegrity()) << when;
        EXPECT_FALSE(gApp.busyTask.rebuildRequested.load()) << when;
    }

    static std::vector<int> LayerIds() {
        std::vector<int> ids;
        for (const Layer& layer : gDoc.layers) ids.push_back(layer.id);
        return ids;
    }

    qvtest::TempDir dir_;
};

TEST_F(RenderChangedEventsTest, BuildMakesAudibleVoicesForEveryLayer) {
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "Hits";
    AddSound(palette, "DOORWood_Door Slam_01", 1.0f);
    AddSound(palette, "DOORWood_Door Slam_02", 1.2f);
    AddSound(palette, "DOORWood_Door Knock_03", 0.8f);
    gLibrary.palettes.push_back(palette);
    RebuildKeywordIndex(gLibrary);

    const int spot = AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    CopyFixedText(gDoc.events[spot].keywords, "door");
    AddEvent(gDoc, 3.0f, kShapeBloom, 0.5f);

    BuildJob job;
    job.mode = 1;
    job.full = true;
    RenderChangedEvents(job);

    EXPECT_TRUE(gApp.busyTask.done.load());
    EXPECT_TRUE(gDoc.built);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    ASSERT_EQ(gEngine.voices.size(), gDoc.layers.size());
    EXPECT_TRUE(gEngine.voicesReady.load());
    int sounding = 0;
    for (const Voice& voice : gEngine.voices) {
        ASSERT_GE(voice.layerIndex, 0);
        const Layer& layer = gDoc.layers[static_cast<std::size_t>(voice.layerIndex)];
        float peak = 0.0f;
        for (const float s : voice.left) peak = std::max(peak, std::fabs(s));
        if (layer.placeholder) {
            EXPECT_EQ(peak, 0.0f) << layer.name;
        } else {
            EXPECT_GT(peak, 0.01f) << layer.name;
            ++sounding;
        }
    }
    EXPECT_GE(sounding, 1);
}

TEST_F(RenderChangedEventsTest, TwoIdenticalBuildsSoundTheSameToTheSample) {
    MakeFixtureLibrary();
    std::vector<float> mixes[2];
    for (std::vector<float>& mix : mixes) {
        ResetDocumentGlobals();
        MakeFixtureProject(4);
        Build(1);
        ASSERT_TRUE(gApp.busyTask.done.load());
        ExpectVoicesInStep("after the build");
        for (int e = 0; e < 4; ++e) {
            EXPECT_TRUE(std::any_of(gDoc.layers.begin(), gDoc.layers.end(),
                                    [e](const Layer& layer) { return layer.eventIdx == e; }))
                << "event " << e << " has no layer";
        }
        mix = MixFirstSecond();
    }
    float peak = 0.0f;
    for (const float s : mixes[0]) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.001f);
    ASSERT_EQ(mixes[0].size(), mixes[1].size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < mixes[0].size(); ++i) differing += mixes[0][i] != mixes[1][i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

TEST_F(RenderChangedEventsTest, UndoAndRedoAfterABuildKeepVoicesAndLayersInStep) {
    MakeFixtureLibrary();
    MakeFixtureProject(4);
    Build(1);
    ExpectVoicesInStep("after the build");
    const std::vector<int> builtIds = LayerIds();

    // One event built again: new layers with new ids; undo brings the old ones back.
    PushUndoSnapshot();
    BuildJob one;
    one.mode = 3;
    one.eventIndex = 2;
    RenderChangedEvents(one);
    ExpectVoicesInStep("after rebuilding one event");
    const std::vector<int> rebuiltIds = LayerIds();
    EXPECT_NE(rebuiltIds, builtIds);
    UndoCommand();
    EXPECT_EQ(LayerIds(), builtIds);
    ExpectVoicesInStep("after undo");
    RedoCommand();
    EXPECT_EQ(LayerIds(), rebuiltIds);
    ExpectVoicesInStep("after redo");

    // Deleting an event and undoing the delete.
    ASSERT_EQ(DeleteEventsCommand({1}), 1);
    ExpectVoicesInStep("after delete");
    UndoCommand();
    EXPECT_EQ(gDoc.events.size(), 4u);
    ExpectVoicesInStep("after undoing the delete");
}

TEST_F(RenderChangedEventsTest, UndoOfAWholeRebuildRendersEveryLayerAgain) {
    MakeFixtureLibrary();
    MakeFixtureProject(12);  // more than 10 events without voices after the undo
    Build(1);
    PushUndoSnapshot();
    for (Event& event : gDoc.events) event.locked = false;
    Build(2);
    UndoCommand();
    ExpectVoicesInStep("after undoing the rebuild");
}

TEST_F(RenderChangedEventsTest, ACancelledBuildKeepsTheLayersOfEventsItDidNotReach) {
    MakeFixtureLibrary();
    MakeFixtureProject(3);
    Build(1);
    const std::vector<int> builtIds = LayerIds();
    {
        // A stray layer of no event disappears in a full build.
        Layer stray;
        stray.eventIdx = 7;
        stray.placeholder = true;
        stray.duration = 1.0f;
        gDoc.layers.push_back(stray);
    }
    for (Event& event : gDoc.events) event.locked = false;
    gApp.busyTask.cancelRequested.store(true);  // before the first event is reached
    BuildJob job;
    job.mode = 2;
    job.full = true;
    RenderChangedEvents(job);
    std::vector<int> ids = LayerIds();
    std::vector<int> expected = builtIds;
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    ExpectVoicesInStep("after the cancelled build");
}

TEST_F(RenderChangedEventsTest, LockedAndOutOfRangeEventsKeepTheirLayers) {
    MakeFixtureLibrary();
    for (int i = 0; i < 4; ++i) {
        const int e = AddEvent(gDoc, 0.1f + 3.0f * static_cast<float>(i), kShapeSpot, 0.5f);
        CopyFixedText(gDoc.events[static_cast<std::size_t>(e)].keywords, "door");
    }
    Build(1);
    auto idsOf = [](int e) {
        std::vector<int> ids;
        for (const Layer& layer : gDoc.layers) {
            if (layer.eventIdx == e) ids.push_back(layer.id);
        }
        return ids;
    };
    std::vector<int> before[4];
    for (int e = 0; e < 4; ++e) before[e] = idsOf(e);
    for (Event& event : gDoc.events) event.locked = false;
    gDoc.events[0].locked = true;
    BuildJob job;
    job.mode = 2;
    job.full = true;
    // Event 1 ends exactly where the range starts; event 3 starts exactly where it ends.
    job.rangeIn = gDoc.events[1].time + gDoc.events[1].duration;
    job.rangeOut = gDoc.events[3].time;
    ASSERT_LT(job.rangeIn, gDoc.events[2].time);
    RenderChangedEvents(job);
    EXPECT_EQ(idsOf(0), before[0]);  // locked
    EXPECT_EQ(idsOf(1), before[1]);
    EXPECT_NE(idsOf(2), before[2]);  // in range: built again
    EXPECT_EQ(idsOf(3), before[3]);
    ExpectVoicesInStep("after the ranged build");
}

TEST_F(RenderChangedEventsTest, AListedBuildRendersOnlyValidEventsAndReportsItsTiming) {
    MakeFixtureLibrary();
    MakeFixtureProject(3);
    Build(1);
    setenv("QV_RENDER_TIMING", "1", 1);
    BuildJob job;
    job.mode = 4;
    job.eventList = {2, 99};
    job.playhead = 0.75;
    gApp.busyTask.buildDone.store(0);  // as the main window does when it starts the task
    testing::internal::CaptureStderr();
    RenderChangedEvents(job);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QV_RENDER_TIMING");
    EXPECT_NE(err.find("[RenderTiming] INCREMENTAL | 2 event(s) re-rendered, " +
                       std::to_string(gDoc.layers.size()) + " total blocks, TOTAL="),
              std::string::npos)
        << err;
    EXPECT_EQ(gApp.busyTask.buildDone.load(), 1);
    ExpectVoicesInStep("after the listed build");
    EXPECT_TRUE(gEngine.seekPending.load());
    EXPECT_EQ(gEngine.playhead.load(), 36000);

    // Without the variable nothing is printed.
    testing::internal::CaptureStderr();
    RenderChangedEvents(job);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[RenderTiming]"), std::string::npos);
}

TEST_F(RenderChangedEventsTest, TheFullBuildTimingLineNamesItsPass) {
    MakeFixtureLibrary();
    MakeFixtureProject(2);
    for (const bool single : {false, true}) {
        setenv("QV_RENDER_TIMING", "1", 1);
        if (single) setenv("QV_SINGLE_PASS", "1", 1);
        for (Event& event : gDoc.events) event.locked = false;
        testing::internal::CaptureStderr();
        Build(2);
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv("QV_RENDER_TIMING");
        unsetenv("QV_SINGLE_PASS");
        EXPECT_NE(err.find(single ? "[RenderTiming] SINGLE-PASS | stream(render)=" : "[RenderTiming] double-pass | stream(render+cache)="),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("(" + std::to_string(gDoc.layers.size()) + " blocks)"), std::string::npos) << err;
        ExpectVoicesInStep(single ? "single pass" : "double pass");
    }
}

// A loud layer (its overview peaks above 0.5) keeps the level its row's volume or an undo gave it when
// the project is built again: both set the voice's gain as the render does, peak limit included.
TEST_F(RenderChangedEventsTest, ALoudLayersLevelFromItsRowOrAnUndoHoldsAtTheNextBuild) {
    qvtest::SoundFileShape shape;
    shape.rate = kRate;
    shape.frames = kRate;
    const std::string path = dir_.File("loud.wav");
    ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [](int64_t frame, int) {
        const float t = float(frame) / float(kRate);
        return 0.95f * std::exp(-2.0f * t) * std::sin(6.2831853f * 220.0f * t);
    }));
    const int e = AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    gDoc.events[static_cast<std::size_t>(e)].locked = true;  // the builds keep its one layer
    Layer layer;
    layer.eventIdx = e;
    layer.filepath = path;
    layer.name = "loud";
    layer.startTime = 1.0f;
    layer.duration = 1.0f;
    layer.sourceDuration = 1.0f;
    gDoc.layers.push_back(layer);
    gDoc.built = true;  // as a project opened with its layers is

    const auto level = [] {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        if (gEngine.voices.size() != 1) return -1.0f;
        const Voice& voice = gEngine.voices[0];
        return VoiceLevel(voice, gEngine.groupGain[std::clamp(voice.group, 0, kEngineBusses - 1)].load());
    };
    Build(1);
    ASSERT_EQ(gDoc.layers.size(), 1u);
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        ASSERT_EQ(gEngine.voices.size(), 1u);
        const Voice& voice = gEngine.voices[0];
        ASSERT_GT(*std::max_element(std::begin(voice.peakOverview), std::end(voice.peakOverview)), 0.6f);
    }
    const float built = level();
    ASSERT_GT(built, 0.0f);

    // The row's volume: half the level at once, and the same level after the next build.
    SetLayerVolumeDb(0, -6.0206f);
    const float fromRow = level();
    EXPECT_NEAR(fromRow, 0.5f * built, 1e-4f * built);
    Build(1);
    EXPECT_FLOAT_EQ(level(), fromRow);

    // An undo of a later volume change gives back the level of the build before it, and the next
    // build keeps it.
    PushUndoSnapshot("Volume");
    SetLayerVolumeDb(0, -12.0f);
    UndoCommand();
    const float fromUndo = level();
    EXPECT_FLOAT_EQ(fromUndo, fromRow);
    Build(1);
    EXPECT_FLOAT_EQ(level(), fromUndo);
}


// Locked events, each with two layers of 1 s on two loud files (A and B), as a project opened with
// its layers: the builds keep the layers and render them again from the files. Overlapping events
// put the timeline's peak over its ceiling.
class RowGainTest : public RenderChangedEventsTest {
protected:
    void MakeLockedEvents(const std::vector<float>& times) {
        for (const char* stem : {"A", "B"}) {
            qvtest::SoundFileShape shape;
            shape.rate = kRate;
            shape.frames = kRate;
            const std::string path = dir_.File(std::string(stem) + ".wav");
            const float pitch = stem[0] == 'A' ? 220.0f : 330.0f;
            ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [pitch](int64_t frame, int) {
                const float t = float(frame) / float(kRate);
                return 0.95f * std::exp(-2.0f * t) * std::sin(6.2831853f * pitch * t);
            }));
            paths_.push_back(path);
        }
        for (const float time : times) {
            const int e = AddEvent(gDoc, time, kShapeSpot, 0.5f);
            gDoc.events[static_cast<std::size_t>(e)].locked = true;
            for (const std::string& path : paths_) {
                Layer layer;
                layer.eventIdx = e;
                layer.filepath = path;
                layer.name = path;
                layer.startTime = time;
                layer.duration = 1.0f;
                layer.sourceDuration = 1.0f;
                gDoc.layers.push_back(layer);
            }
        }
        gDoc.built = true;
        Build(1);
        ASSERT_EQ(gEngine.voices.size(), gDoc.layers.size());
    }

    // Gain and mute of every voice by its layer's id.
    static std::map<int, std::pair<float, bool>> VoiceGains() {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        std::map<int, std::pair<float, bool>> gains;
        for (const Voice& voice : gEngine.voices) gains[voice.layerId] = {voice.gain, voice.muted};
        return gains;
    }

    // Every voice has the gain and mute that building the project again gives it.
    static void ExpectTheGainsOfTheNextBuild(const std::string& when) {
        const auto edited = VoiceGains();
        Build(1);
        const auto built = VoiceGains();
        ASSERT_EQ(edited.size(), built.size()) << when;
        for (const auto& [id, value] : built) {
            const auto found = edited.find(id);
            ASSERT_NE(found, edited.end()) << when;
            EXPECT_NEAR(found->second.first, value.first, 1e-5f * std::max(1.0f, value.first))
                << when << ", layer " << id << ": " << found->second.first << " where the build gives " << value.first;
            EXPECT_EQ(found->second.second, value.second) << when << ", layer " << id;
        }
    }

    std::vector<std::string> paths_;
};

// A row's volume and its undo and redo: the layer's event is held to unit power and the timeline
// to its ceiling at once, as the build does, not only at the next build.
TEST_F(RowGainTest, RowVolumeAndUndoGiveEveryVoiceTheGainOfTheNextBuild) {
    for (const bool overlapping : {false, true}) {
        ResetDocumentGlobals();
        paths_.clear();
        MakeLockedEvents(overlapping ? std::vector<float>{1.0f, 1.05f, 1.1f, 1.15f} : std::vector<float>{1.0f});
        const std::string fixture = overlapping ? "four overlapping events" : "one event";
        SetLayerVolumeDb(0, 6.0f);
        ExpectTheGainsOfTheNextBuild(fixture + ", a layer raised to +6 dB");
        SetLayerVolumeDb(1, -24.0f);
        ExpectTheGainsOfTheNextBuild(fixture + ", the other layer down to -24 dB");
        PushUndoSnapshot("Volume");
        SetLayerVolumeDb(1, 6.0f);
        UndoCommand();
        ExpectTheGainsOfTheNextBuild(fixture + ", the undo of a volume change");
        RedoCommand();
        ExpectTheGainsOfTheNextBuild(fixture + ", its redo");
    }
}

// Every command that mutes or unmutes a layer or an event: a muted voice adds nothing to its event's
// power or to the timeline's peak, so the others' gains change at once as the build changes them.
TEST_F(RowGainTest, EveryMutePathGivesEveryVoiceTheGainOfTheNextBuild) {
    MakeLockedEvents({1.0f, 1.05f, 1.1f, 1.15f});
    const auto layerOf = [](int event, const std::string& path) {
        for (std::size_t i = 0; i < gDoc.layers.size(); ++i) {
            if (gDoc.layers[i].eventIdx == event && gDoc.layers[i].filepath == path) return static_cast<int>(i);
        }
        return -1;
    };
    ToggleLayerMute(layerOf(0, paths_[0]));
    ExpectTheGainsOfTheNextBuild("a layer muted");
    ToggleLayerMute(layerOf(0, paths_[0]));
    ExpectTheGainsOfTheNextBuild("the layer unmuted");
    ToggleEventMute(1);
    ExpectTheGainsOfTheNextBuild("an event muted");
    ToggleEventMute(1);
    ExpectTheGainsOfTheNextBuild("the event unmuted");
    gApp.selectedEvents = {2, 3};
    ToggleMuteSelected();
    ExpectTheGainsOfTheNextBuild("two selected events muted");
    ToggleMuteSelected();
    ExpectTheGainsOfTheNextBuild("the two events unmuted");
    ToggleLayerDislike(layerOf(1, paths_[1]));
    ExpectTheGainsOfTheNextBuild("file B disliked, so banned");
    ToggleLayerDislike(layerOf(1, paths_[1]));
    ExpectTheGainsOfTheNextBuild("file B's ban lifted by a second dislike");
    BanFileCommand(paths_[0], "");
    ExpectTheGainsOfTheNextBuild("file A banned");
    // A layer on a banned file that still sounds (the ban came with the project) is muted by its row.
    gDoc.bannedFiles.push_back(paths_[1]);
    gDoc.bannedFileIds.push_back("");
    MuteBannedLayer(layerOf(2, paths_[1]));
    ExpectTheGainsOfTheNextBuild("a banned layer muted by its row");
}

}  // namespace
