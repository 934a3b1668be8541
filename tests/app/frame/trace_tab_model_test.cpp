// The Trace tab's window-free half: the picture read's life (the automatic read, stop and clear),
// the source cards' texts and actions, the counts, the recipe choice and the preview button.

#include "app/frame/trace_tab_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/picture/picture_read_worker.h"
#include "app/picture/trace_analysis_reset.h"
#include "app/project/trace_import.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "picture/video/video_reference.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace {

// Builds a suggestion that counts for import by default. Pass accepted as false, or a low
// keepScore such as 0.1, to get one that is left out; the counting and recipe tests below rely on
// both kinds.
TraceEvent KeptSuggestion(float time, bool accepted = true, float keepScore = 0.9f) {
    TraceEvent event;
    event.time = time;
    event.accepted = accepted;
    event.keepScore = keepScore;
    return event;
}

// The model works on process-wide globals (gApp, gDoc, shownVideo, gTraceRecipeChoice), so each
// test starts and ends by putting them back. The recipe choice is assigned separately, next to the
// document reset.
class TraceTabModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        gTraceRecipeChoice = TraceRecipeChoice{};
    }
    // The order matters: a test that leaves early through a failed ASSERT can still have a picture
    // read running, so the read is stopped before the video is unloaded and the globals are reset.
    void TearDown() override {
        StopAndResetTraceAnalysis(gApp);
        UnloadVideo(shownVideo);
        ResetDocumentGlobals();
        gTraceRecipeChoice = TraceRecipeChoice{};
    }
};

TEST(TraceClockText, RoundsToWholeSeconds) {
    struct Case {
        float seconds;
        const char* text;
    };
    // Rounding to the nearest second must carry: 59.5 becomes 60 s and shows as one minute, not as
    // second 60. 3725 is 1 x 3600 + 2 x 60 + 5. A value just below zero shows no minus sign, and
    // one far too large for an integer gives zeros.
    const Case cases[] = {{0.0f, "00:00:00"}, {59.4f, "00:00:59"}, {59.5f, "00:01:00"},
                          {3725.0f, "01:02:05"}, {-0.4f, "00:00:00"}, {1e30f, "00:00:00"}};
    for (const Case& c : cases) {
        char buffer[32];
        FormatHMS(c.seconds, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << c.seconds;
    }
    // Four bytes hold three characters and the terminator, so the text is cut to "01:" and stays
    // terminated.
    char small[4];
    FormatHMS(3725.0f, small, sizeof small);
    EXPECT_STREQ(small, "01:");
}

TEST_F(TraceTabModelTest, TogglesMoveBetweenTheSources) {
    // In traceImportSource, -1 means both sources, 0 the picture alone and 1 the markers alone.
    // Toggling the hidden source returns to -1, and toggling the only visible one changes nothing,
    // so at least one source stays shown.
    struct Case {
        int from;
        bool pictureToggle;
        int to;
    };
    // The PICTURE toggle hides the picture only while markers show; showing returns to both.
    const Case cases[] = {{-1, true, 1}, {0, true, 0}, {1, true, -1}, {-1, false, 0}, {1, false, 1}, {0, false, -1}};
    for (const Case& c : cases) {
        gApp.traceImportSource = c.from;
        // The calls look crossed but are not: hiding the picture means importing from the markers
        // alone, so the PICTURE toggle goes through SelectMarkerImport and the other toggle
        // through SelectPictureImport.
        if (c.pictureToggle) SelectMarkerImport();
        else SelectPictureImport();
        EXPECT_EQ(gApp.traceImportSource, c.to) << c.from << " " << c.pictureToggle;
    }
}

TEST_F(TraceTabModelTest, CountsListedImportedAndKeptItems) {
    gApp.traceAnalysis.valid = true;
    // Of these three only the first is both accepted and well scored, so the picture offers one
    // item to import.
    gApp.traceAnalysis.events = {KeptSuggestion(1), KeptSuggestion(2, false), KeptSuggestion(3, true, 0.1f)};
    gApp.sessionMarkers.resize(3);
    gApp.sessionMarkers[1].enabled = false;
    struct Case {
        int source, listed, toImport;
    };
    // The row for both sources is the sum of the other two: 2 + 3 listed and 1 + 2 to import. The
    // disabled marker is still listed but not imported.
    const Case cases[] = {{-1, 5, 3}, {0, 2, 1}, {1, 3, 2}};
    for (const Case& c : cases) {
        gApp.traceImportSource = c.source;
        const TraceListing listing = ComputeTraceListing();
        EXPECT_EQ(listing.listed, c.listed) << c.source;
        EXPECT_EQ(listing.toImport, c.toImport) << c.source;
        // The kept count does not depend on which source is shown.
        EXPECT_EQ(listing.kept, 2);
    }
}

TEST_F(TraceTabModelTest, CardsTellEachState) {
    struct Case {
        const char* name;
        bool valid;
        int events;
        bool running;
        const char* line1;
        const char* action;
        const char* clearTooltip;
    };
    const Case cases[] = {
        {"idle", false, 0, false, "Read the picture.", "\uF008  Load a Video", "Clear the picture read"},
        {"running", false, 0, true, "Reading picture", "", "Stop reading the picture"},
        {"no events", true, 0, false, "No clear events found.", "\uF008  Load Another Video", "Clear the picture read"},
        {"events", true, 2, false, "2 events", "", "Clear the picture read"},
        {"one event", true, 1, false, "1 event", "", "Clear the picture read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gApp.traceAnalysis.valid = c.valid;
        gApp.traceAnalysis.events.assign(c.events, KeptSuggestion(1));
        gApp.pictureReadRunning.store(c.running);
        // A progress above 1 must be clamped to a full bar while a read runs; when none runs the
        // card reports -1 whatever the stored progress says.
        gApp.busyTask.progress.store(1.7f);
        const TraceSourceCard card = BuildPictureCard();
        EXPECT_EQ(card.line1, c.line1);
        EXPECT_EQ(card.actionLabel, c.action);
        EXPECT_EQ(card.clearTooltip, c.clearTooltip);
        EXPECT_EQ(card.hasContent, c.valid);
        EXPECT_EQ(card.progress, c.running ? 1.0f : -1.0f);
        // No markers are loaded in this loop, so the picture cannot be toggled even when it has
        // events.
        EXPECT_FALSE(card.canToggle);
    }
    gApp.pictureReadRunning.store(false);

    TraceSourceCard markers = BuildMarkersCard();
    EXPECT_EQ(markers.line1, "Import markers.");
    EXPECT_TRUE(markers.note.empty());
    EXPECT_FALSE(markers.actionEnabled);  // no open-file hook
    gApp.sessionMarkers.resize(4);
    CopyFixedText(gApp.sessionMarkers[2].recipeName, "Door");
    // The card shows only the file name, and backslashes count as separators on every platform the
    // test runs on.
    gApp.markerSessionPath = "C:\\sessions\\reel2.txt";
    markers = BuildMarkersCard();
    EXPECT_EQ(markers.line1, "4 markers");
    EXPECT_EQ(markers.line2, "1 with recipes");
    EXPECT_EQ(markers.line3, "reel2.txt");
    EXPECT_EQ(markers.note, "Not saved with the project");
    // The last case above left a valid trace with one event, so both sources now have content and
    // toggling makes sense.
    EXPECT_TRUE(markers.canToggle);
    gApp.sceneMarkers.resize(2);
    EXPECT_EQ(BuildMarkersCard().line2, "2 scenes, 1 with recipes");
    // One of each is said in the singular.
    gApp.sessionMarkers.resize(1);
    gApp.sceneMarkers.resize(1);
    markers = BuildMarkersCard();
    EXPECT_EQ(markers.line1, "1 marker");
    EXPECT_EQ(markers.line2, "1 scene");
}

TEST_F(TraceTabModelTest, ClearingMarkersResetsTheSelectionAndRestoresTheView) {
    gApp.sessionMarkers.resize(2);
    gApp.sceneMarkers.resize(1);
    gApp.markerSessionPath = "/a/b.txt";
    // These fields hold indices into the marker lists, which would point past the end once the
    // lists are emptied.
    gApp.selectedMarkers = {0};
    gApp.traceHandoffMarkers = {1};
    gApp.traceImportSelectedRequested = true;
    gApp.activeTraceItemKind = 1;
    gApp.activeTraceItem = 0;
    gApp.traceImportSource = 1;
    // The view and length remembered from before the import; clearing must bring them back.
    gApp.preImportViewStart = 2.0f;
    gApp.preImportViewSpan = 10.0f;
    gApp.preImportLength = 12.0f;
    ClearImportedMarkers();
    EXPECT_TRUE(gApp.sessionMarkers.empty());
    EXPECT_TRUE(gApp.sceneMarkers.empty());
    EXPECT_TRUE(gApp.markerSessionPath.empty());
    EXPECT_TRUE(gApp.selectedMarkers.empty());
    EXPECT_TRUE(gApp.traceHandoffMarkers.empty());
    EXPECT_FALSE(gApp.traceImportSelectedRequested);
    EXPECT_EQ(gApp.activeTraceItem, -1);
    EXPECT_EQ(gApp.traceImportSource, -1);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 12.0f);
    EXPECT_FLOAT_EQ(gApp.viewStart, 2.0f);
}

// BeginTraceTabFrame compares the content with traceTabHadContent. When markers arrive, the 10 s
// document grows to 24 s to take in the marker at 20 s; when they are gone, it returns to 10 s.
TEST_F(TraceTabModelTest, ContentArrivingAndLeavingExtendsAndRestores) {
    gDoc.totalDuration = 10.0f;
    gApp.viewSpan = 10.0f;
    gApp.sessionMarkers.resize(1);
    gApp.sessionMarkers[0].time = 20.0f;
    BeginTraceTabFrame();
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 24.0f);
    EXPECT_TRUE(gApp.traceTabHadContent);
    gApp.hoveredMarker = 0;
    ClearImportedMarkers();
    BeginTraceTabFrame();
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 10.0f);
    EXPECT_FALSE(gApp.traceTabHadContent);
    EXPECT_EQ(gApp.hoveredMarker, -1);
}

TEST_F(TraceTabModelTest, ChoosingARecipeRewritesWeightCentresOfImportableItems) {
    EventPreset recipe;
    CopyFixedText(recipe.name, "Hit");
    CopyFixedText(recipe.keywords, "metal hit");
    recipe.shape = kShapeSpot;
    recipe.weightCenter = 0.8f;
    RecipeList.push_back(recipe);
    gApp.traceAnalysis.valid = true;
    gApp.traceAnalysis.events = {KeptSuggestion(1), KeptSuggestion(2, false), KeptSuggestion(3, true, 0.1f)};
    gApp.sessionMarkers.resize(2);
    gApp.sessionMarkers[1].enabled = false;
    ChooseTraceRecipe(0);
    EXPECT_EQ(gTraceRecipeChoice.index, 0);
    EXPECT_FALSE(gTraceRecipeChoice.notSpot);
    EXPECT_STREQ(gTraceRecipeChoice.keywords, "metal hit");
    // Only the first suggestion is importable; the rejected and the low-scored one keep their
    // default 0.3, as does the disabled marker below.
    const float expected[] = {0.8f, 0.3f, 0.3f};
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(gApp.traceAnalysis.events[i].suggestedWeightCenter, expected[i]);
    EXPECT_FLOAT_EQ(gApp.sessionMarkers[0].weightCenter, 0.8f);
    EXPECT_FLOAT_EQ(gApp.sessionMarkers[1].weightCenter, 0.3f);
    EXPECT_STREQ(TraceRecipePreviewTooltip(), "No preview baked for this recipe");
    PressTraceRecipePreview();  // no preview: nothing plays
    EXPECT_FALSE(TraceRecipePreviewPlaying());
    ClearTraceRecipeChoice();
    EXPECT_EQ(gTraceRecipeChoice.index, -1);
    // Clearing the choice does not undo the rewrite: the marker keeps the recipe's 0.8.
    EXPECT_FLOAT_EQ(gApp.sessionMarkers[0].weightCenter, 0.8f);
    EXPECT_STREQ(TraceRecipePreviewTooltip(), "Choose a recipe first");
    ChooseTraceRecipe(5);  // out of range
    EXPECT_EQ(gTraceRecipeChoice.index, -1);
}

TEST_F(TraceTabModelTest, ARunningReadsRowsAreLeftAlone) {
    EventPreset recipe;
    recipe.weightCenter = 0.8f;
    RecipeList.push_back(recipe);
    gApp.traceAnalysis.valid = true;  // a stale flag: the worker owns the rows while it runs
    gApp.traceAnalysis.events = {KeptSuggestion(1)};
    // The flag is set by hand with no thread behind it, so the test must also lower it. Until
    // then, choosing a recipe, listing and asking for a read must leave the rows untouched.
    gApp.pictureReadRunning.store(true);
    ChooseTraceRecipe(0);
    EXPECT_EQ(ComputeTraceListing().listed, 0);
    ReadPictureOrPickVideo();
    gApp.pictureReadRunning.store(false);
    EXPECT_FLOAT_EQ(gApp.traceAnalysis.events[0].suggestedWeightCenter, 0.3f);
    EXPECT_EQ(gApp.traceAnalysis.events.size(), 1u);
}

// Follows one video through the whole cycle: automatic read, stop, read on request, result taken,
// clear. BeginTraceTabFrame is called between the steps because it both starts reads and joins
// ended workers.
TEST_F(TraceTabModelTest, ALoadedVideoIsReadAtOnceAndStaysIdleAfterStop) {
    qvtest::TempDir folder;
    qvtest::TestVideoSettings settings;
    settings.fps = 10;
    settings.frames = 40;
    const std::string path = folder.File("reel.mp4");
    std::string error;
    ASSERT_TRUE(qvtest::WriteTestVideo(path, settings, &error)) << error;
    ASSERT_TRUE(LoadVideo(shownVideo, path));
    BeginTraceTabFrame();
    ASSERT_TRUE(gApp.pictureReadRunning.load());
    EXPECT_EQ(BuildPictureCard().line1, "Reading picture");
    StopOrClearPictureRead(true);
    EXPECT_TRUE(gApp.traceSuggestionDismissed);
    while (gApp.pictureReadRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    BeginTraceTabFrame();  // joins the worker; the dismissed read does not start again
    EXPECT_FALSE(gApp.pictureReadRunning.load());
    EXPECT_FALSE(gApp.busyTask.worker.joinable());
    EXPECT_FALSE(gApp.traceAnalysis.valid);

    // An explicit request lifts the dismissal left by the stop, so the picture can be read again.
    ReadPictureOrPickVideo();
    EXPECT_FALSE(gApp.traceSuggestionDismissed);
    BeginTraceTabFrame();
    ASSERT_TRUE(gApp.pictureReadRunning.load());
    while (gApp.pictureReadRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The worker's end alone does not publish the trace; its result has to be taken first, and the
    // next frame then finds a valid trace.
    EXPECT_TRUE(TakeFinishedPictureRead(gApp));
    BeginTraceTabFrame();
    EXPECT_TRUE(gApp.traceAnalysis.valid);
    EXPECT_FALSE(gApp.pictureReadRunning.load());  // a valid trace is not read again

    gApp.selectedTraceEvents = {0};
    gApp.traceImportSource = 0;
    StopOrClearPictureRead(false);
    EXPECT_FALSE(gApp.traceAnalysis.valid);
    EXPECT_TRUE(gApp.selectedTraceEvents.empty());
    EXPECT_EQ(gApp.traceImportSource, -1);
    // The video is still loaded and there is no trace, yet a cleared read must not start again by
    // itself.
    BeginTraceTabFrame();
    EXPECT_FALSE(gApp.pictureReadRunning.load());
}

}  // namespace
