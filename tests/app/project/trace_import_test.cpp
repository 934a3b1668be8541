// Picture suggestions and session markers imported into a fixture project: which items each entry
// point takes, the groups, gains, trace-gain strips, curves, recipes, scenes and project length.

#include "app/project/trace_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/project/marker_import.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

// The fixture trace: frames every 0.1 s from 0 to 9.9 s whose composite is 0.2, with a peak of 0.8
// at 2.0 s and 0.4 at 5.0 s.
void MakeTrace() {
    // Fills only the frames and empties the suggestions, so a test sets its own suggestions after
    // calling this.
    TraceAnalysis& trace = gApp.traceAnalysis;
    trace.valid = true;
    trace.analysisFps = 10.0f;
    trace.frames.clear();
    for (int i = 0; i < 100; ++i) {
        TraceFrame frame;
        frame.time = 0.1f * static_cast<float>(i);
        // At ten frames a second, frame 20 is at 2.0 s and frame 50 at 5.0 s.
        frame.composite = i == 20 ? 0.8f : i == 50 ? 0.4f : 0.2f;
        trace.frames.push_back(frame);
    }
    trace.events.clear();
}

// A suggestion that is accepted and scores high unless the caller says otherwise. Its shape values
// differ from one another, so a test can tell when two fields are mixed up.
TraceEvent Suggestion(float time, float keepScore = 0.9f, bool accepted = true) {
    TraceEvent event;
    event.time = time;
    event.keepScore = keepScore;
    event.accepted = accepted;
    event.suggestedDuration = 0.5f;
    event.suggestedSyncOffset = 0.1f;
    event.suggestedWeightCenter = 0.6f;
    event.suggestedSpread = 0.25f;
    return event;
}

class TraceImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The document, the recipe choice and the picture start are globals shared by the tests,
        // so they are reset both before and after each one.
        ResetDocumentGlobals();
        gTraceRecipeChoice = TraceRecipeChoice{};
        shownVideo.videoStartTime = 0.0f;
        gDoc.totalDuration = 100.0f;
    }
    void TearDown() override {
        ResetDocumentGlobals();
        gTraceRecipeChoice = TraceRecipeChoice{};
        shownVideo.videoStartTime = 0.0f;
    }
    static std::string Folder(int event) { return std::string(FixedTextView(gDoc.events[event].folder)); }
};

TEST_F(TraceImportTest, KeepLineHoldsOnEitherSide) {
    gApp.opticalDetail = 0.5f;
    struct Case {
        float score;
        bool above;
        bool kept;
    };
    // The line is at 0.5 with a little slack on both sides: missing it by 0.00005 still keeps a
    // suggestion, missing it by 0.01 does not.
    const Case cases[] = {{0.5f, true, true}, {0.49995f, true, true}, {0.49f, true, false},
                          {0.5f, false, true}, {0.50005f, false, true}, {0.51f, false, false}};
    for (const Case& c : cases) {
        gApp.traceKeepAbove = c.above;
        EXPECT_EQ(IsTraceEventKept(Suggestion(1.0f, c.score)), c.kept) << c.score << " " << c.above;
    }
}

TEST_F(TraceImportTest, ButtonTakesAcceptedKeptSuggestionsAsSpotsWithPeakGains) {
    MakeTrace();
    // Only the first two should come through: the third scores too low at 0.1, and the fourth was
    // not accepted.
    gApp.traceAnalysis.events = {Suggestion(2.0f), Suggestion(5.0f), Suggestion(7.0f, 0.1f), Suggestion(8.0f, 0.9f, false)};
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 2u);
    struct Expected {
        float time, gain;
    };
    // Gains are relative to the highest peak of the import: 0.8 / 0.8 is 1 and 0.4 / 0.8 is 0.5.
    const Expected expected[] = {{2.0f, 1.0f}, {5.0f, 0.5f}};
    for (int i = 0; i < 2; ++i) {
        const Event& event = gDoc.events[i];
        EXPECT_FLOAT_EQ(event.time, expected[i].time);
        EXPECT_EQ(event.shape, kShapeSpot);
        EXPECT_EQ(Folder(i), "Picture: Import 1");
        EXPECT_FLOAT_EQ(event.gain, expected[i].gain);
        EXPECT_FLOAT_EQ(event.duration, 0.5f);
        EXPECT_FLOAT_EQ(event.syncOffset, 0.1f);
        EXPECT_FLOAT_EQ(event.weightCenter, 0.6f);
        EXPECT_FLOAT_EQ(event.spread, 0.25f);
        ASSERT_TRUE(event.hasTraceGain);
        // Each strip is scaled to its own peak, so it reaches 1 even for the event whose gain is
        // 0.5.
        EXPECT_FLOAT_EQ(*std::max_element(event.traceGain, event.traceGain + kCurvePoints), 1.0f);
    }
    // The strip of the first runs from 1.9 s over 0.5 s: the 0.8 peak at 2.0 s, 0.2 elsewhere.
    EXPECT_FLOAT_EQ(gDoc.events[0].traceGain[0], 0.25f);
    // Away from the peak the strip is 0.2 / 0.8 = 0.25. It starts at 1.9 s because the sync offset
    // of 0.1 s is taken off the event's time.
    EXPECT_FLOAT_EQ(gDoc.events[0].traceGain[kCurvePoints - 1], 0.25f);
    // Importing again does not skip suggestions already taken; it adds them once more under the
    // next group number.
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 4u);
    EXPECT_EQ(Folder(3), "Picture: Import 2");
}

TEST_F(TraceImportTest, WorkAreaFiltersTheButtonButNotTheSelection) {
    MakeTrace();
    // Picture time is shifted by this start: the suggestions at 4 and 6 s fall at 9 and 11 s on
    // the timeline, and only the second lies in the work area from 10 to 20 s.
    shownVideo.videoStartTime = 5.0f;
    gApp.workAreaIn = 10.0f;
    gApp.workAreaOut = 20.0f;
    gApp.traceAnalysis.events = {Suggestion(4.0f), Suggestion(6.0f)};
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 1u);
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 11.0f);
    // The places 7 and -1 do not exist and are passed over, and the repeated 0 counts once, so one
    // event is added, although its 9 s lie outside the work area.
    gApp.traceHandoffEvents = {0, 7, -1, 0};
    ImportSelectedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 2u);
    EXPECT_FLOAT_EQ(gDoc.events[1].time, 9.0f);
    EXPECT_EQ(Folder(1), "Picture: Import 2");
}

TEST_F(TraceImportTest, ASuggestionWithoutNearFramesGetsTheFloorOrTheSelectionsPeak) {
    MakeTrace();
    // The fixture's trace ends at 9.9 s, so no frame is near the suggestion at 30 s.
    gApp.traceAnalysis.events = {Suggestion(2.0f), Suggestion(30.0f)};
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 2u);
    // Relative to the peak of 0.8 its gain would be 0, so the lower limit of 0.1 applies.
    EXPECT_FLOAT_EQ(gDoc.events[1].gain, 0.1f);  // its peak counts as 0
    gApp.traceHandoffEvents = {0, 1};
    ImportSelectedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 4u);
    // The selection counts it as peak 1, which becomes the reference.
    EXPECT_FLOAT_EQ(gDoc.events[2].gain, 0.8f);
    // With 1 as the reference, the measured peak of 0.8 gives a gain of 0.8 and the suggestion
    // without frames gets the full 1.
    EXPECT_FLOAT_EQ(gDoc.events[3].gain, 1.0f);
}

TEST_F(TraceImportTest, NonSpotRecipeMakesBloomsWithTheTraceCurveThenTheRecipe) {
    MakeTrace();
    EventPreset recipe;
    CopyFixedText(recipe.name, "Rumble");
    CopyFixedText(recipe.keywords, "rumble low");
    CopyFixedText(recipe.libFilter, "Booms");
    recipe.shape = kShapeBloom;
    recipe.groupOverride = 3;
    RecipeList.push_back(recipe);
    // The choice refers to the recipe by its place in RecipeList, so the list must have been empty
    // before the recipe was added.
    gTraceRecipeChoice.index = 0;
    // This makes the suggestion a bloom instead of a spot, and a bloom gets no trace-gain strip.
    gTraceRecipeChoice.notSpot = true;
    CopyFixedText(gTraceRecipeChoice.libFilter, "Booms");
    gTraceRecipeChoice.groupOverride = 3;
    CopyFixedText(gTraceRecipeChoice.keywords, "chosen words");
    TraceEvent event = Suggestion(2.0f);
    event.hasIntensityCurve = true;
    for (int i = 0; i < kCurvePoints; ++i) event.intensityCurve[i] = 0.5f;
    gApp.traceAnalysis.events = {event};
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 1u);
    const Event& imported = gDoc.events[0];
    EXPECT_EQ(imported.shape, kShapeBloom);
    // The only suggestion is its own reference, so its peak of 0.8 gives a gain of 1.
    EXPECT_FLOAT_EQ(imported.gain, 1.0f);
    EXPECT_FALSE(imported.hasTraceGain);
    EXPECT_FLOAT_EQ(imported.time, 2.0f);
    EXPECT_STREQ(imported.presetName, "Rumble");
    EXPECT_STREQ(imported.libFilter, "Booms");
    EXPECT_EQ(imported.groupOverride, 3);
    EXPECT_EQ(gTraceRecipeChoice.keywords[0], '\0');  // the button's import empties them
}

TEST_F(TraceImportTest, MarkersGoToTheSessionsGroupWithTheirFields) {
    gApp.markerSessionPath = "/sessions/reel2.txt";
    SessionMarker plain;
    plain.time = 10.0f;
    CopyFixedText(plain.text, "door");
    SessionMarker shaped;
    shaped.time = 20.0f;
    // Kind 1 becomes a bloom, while a marker left at its default kind becomes a spot.
    shaped.kind = 1;
    shaped.duration = 4.0f;
    shaped.gain = 0.5f;
    shaped.spread = 0.2f;
    shaped.syncRatio = 0.25f;
    shaped.weightCenter = 0.9f;
    SessionMarker off;
    off.time = 30.0f;
    // A marker that is switched off is left out by the button and by the selection alike.
    off.enabled = false;
    gApp.sessionMarkers = {plain, shaped, off};
    CopyFixedText(gTraceRecipeChoice.keywords, "fallback");
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 2u);
    const Event& a = gDoc.events[0];
    const Event& b = gDoc.events[1];
    // The group is named after the session file without its folder and extension.
    EXPECT_EQ(Folder(0), "Markers: reel2");
    EXPECT_EQ(a.shape, kShapeSpot);
    EXPECT_FLOAT_EQ(a.gain, 1.0f);
    // The marker sets no duration, so this is the default length of 3 s.
    EXPECT_FLOAT_EQ(a.duration, 3.0f);
    EXPECT_STREQ(a.keywords, "door");
    EXPECT_EQ(b.shape, kShapeBloom);
    EXPECT_FLOAT_EQ(b.gain, 0.5f);
    EXPECT_FLOAT_EQ(b.spread, 0.2f);
    // The offset is the marker's sync ratio times its duration: 0.25 * 4 s = 1 s.
    EXPECT_FLOAT_EQ(b.syncOffset, 1.0f);
    EXPECT_FLOAT_EQ(b.weightCenter, 0.9f);
    // This marker has no text of its own, so it takes the keywords of the recipe choice, while the
    // first one keeps "door".
    EXPECT_STREQ(b.keywords, "fallback");

    gApp.markerSessionPath.clear();
    // Place 1 is taken, place 2 is switched off and place 9 does not exist, so one event is added.
    // Without a session path its group is plain "Markers".
    gApp.traceHandoffMarkers = {1, 2, 9};
    ImportSelectedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 3u);
    EXPECT_EQ(Folder(2), "Markers");
    EXPECT_STREQ(gDoc.events[2].keywords, "");  // the selection takes the marker's own text only
}

TEST_F(TraceImportTest, SceneMarkersBecomeScenesAndTheProjectGrows) {
    gApp.sessionMarkers.resize(1);
    gApp.sessionMarkers[0].time = 101.5f;  // ends at 104.5 s
    gApp.sceneMarkers.resize(3);
    // The scene markers are out of order on purpose: the import must sort them by time before it
    // can set where each scene ends.
    const float times[] = {75.0f, 0.0f, 30.0f};
    const char* names[] = {"C", "A", "B"};
    for (int i = 0; i < 3; ++i) {
        gApp.sceneMarkers[i].time = times[i];
        CopyFixedText(gApp.sceneMarkers[i].name, names[i]);
    }
    gApp.preImportViewStart = 1.0f;
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.scenes.size(), 3u);
    struct Expected {
        const char* name;
        float in, out;
    };
    // A scene lasts until the next one begins, and the last until 100 s, the project's length
    // before the import makes it longer.
    const Expected expected[] = {{"A", 0.0f, 30.0f}, {"B", 30.0f, 75.0f}, {"C", 75.0f, 100.0f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(gDoc.scenes[i].name, expected[i].name);
        EXPECT_FLOAT_EQ(gDoc.scenes[i].inTime, expected[i].in);
        EXPECT_FLOAT_EQ(gDoc.scenes[i].outTime, expected[i].out);
    }
    EXPECT_TRUE(gApp.sceneMarkers.empty());
    // The project grows to 1 s past the end of the last marker: 104.5 + 1.
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 105.5f);
    // The value -1 means that no earlier view is stored, so a later restore has nothing to go back
    // to.
    EXPECT_FLOAT_EQ(gApp.preImportViewStart, -1.0f);
}

TEST_F(TraceImportTest, HiddenSourcesAndNothingToImportOnlyClose) {
    MakeTrace();
    gApp.traceAnalysis.events = {Suggestion(2.0f)};
    gApp.sessionMarkers.resize(1);
    gApp.traceImportSource = 1;  // markers only
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 1u);
    EXPECT_EQ(Folder(0), "Markers");
    gApp.traceImportSource = 0;  // picture only
    ImportListedTraceItems();
    ASSERT_EQ(gDoc.events.size(), 2u);
    // The number is still 1, because the marker import before it used none.
    EXPECT_EQ(Folder(1), "Picture: Import 1");
    const int generation = gDoc.eventsEditGeneration.load();
    // This place does not exist, so the selection is empty and no event is added.
    gApp.traceHandoffEvents = {5};
    ImportSelectedTraceItems();
    EXPECT_EQ(gDoc.events.size(), 2u);
    // The generation may stay or grow, but it must not go back.
    EXPECT_GE(gDoc.eventsEditGeneration.load(), generation);
}

TEST_F(TraceImportTest, ExtendAndRestoreTheViewAroundTraceContent) {
    gApp.viewStart = 4.0f;
    gApp.viewSpan = 20.0f;
    gDoc.totalDuration = 30.0f;
    gApp.sessionMarkers.resize(1);
    gApp.sessionMarkers[0].time = 40.0f;
    ExtendProjectForTraceContent();
    // The marker at 40 s lasts the default 3 s, and 1 s of room follows: 44 s.
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 44.0f);
    // Brings back both the view and the length stored when the project was extended, then marks
    // them as used with -1.
    RestorePreMarkerView();
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 30.0f);
    EXPECT_FLOAT_EQ(gApp.viewStart, 4.0f);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 20.0f);
    EXPECT_FLOAT_EQ(gApp.preImportViewStart, -1.0f);
    RestorePreMarkerView();  // nothing saved: nothing changes
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 30.0f);
}

}  // namespace
