// The Trace tab on the headless harness in each state: no video, reading with progress, read with
// and without suggestions, markers imported, each source hidden; the buttons it draws, whether they
// take clicks, their tooltips, and what a click does.

#include "panels/trace/trace_tab.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "app/project/trace_import.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "foundation/fixed_text.h"
#include "support/document_globals.h"
#include "ui/ui_harness.h"
#include "ui/widgets/ui_layout.h"

namespace {

// Checks the Trace tab by setting global state by hand, drawing a frame and reading back
// LastTraceTabFrame(), the texts and buttons recorded for it. The function below is the frame body
// handed to the harness for plain frames and for clicks alike, so a click lands on the same
// full-display window that was measured. The tests share gApp, gDoc and the recipe choice, which
// the fixture resets before and after a test. A record shows the state its frame was drawn from,
// so draw again after changing state and before checking the tab.
void DrawTraceTabInWindow() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const UILayout layout = ComputeUILayout(display.x, display.y, ImGui::GetFontSize(), false, false, 0);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##main", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
    // Begin has already taken the zero padding, so popping it here keeps it off any window the tab
    // opens inside this one.
    ImGui::PopStyleVar();
    DrawTraceTab(ImGui::GetWindowDrawList(), layout);
    ImGui::End();
}

// Pass accepted = false for a suggestion that the tab still counts but the import leaves out.
TraceEvent TabSuggestion(float time, bool accepted = true) {
    TraceEvent event;
    event.time = time;
    event.accepted = accepted;
    event.keepScore = 0.9f;
    return event;
}

class TraceTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        ResetThemePalette();
        gTraceRecipeChoice = TraceRecipeChoice{};
        gDoc.totalDuration = 100.0f;
        ui_.emplace(1280, 900, 17);
    }
    void TearDown() override {
        // The harness goes first, while the state its frames were drawn from is still in place.
        ui_.reset();
        // The reading test sets this flag with no reader behind it, so nothing else in the test
        // would clear it.
        gApp.pictureReadRunning.store(false);
        ResetDocumentGlobals();
        gTraceRecipeChoice = TraceRecipeChoice{};
    }
    void Frame() { ui_->Frame(DrawTraceTabInWindow); }

    // Returns a pointer into the record of the last frame, or null when no such button was drawn.
    // Look it up again after another frame instead of keeping it.
    static const TraceTabButton* Button(const std::string& id) {
        for (const TraceTabButton& button : LastTraceTabFrame().buttons) {
            if (button.id == id) return &button;
        }
        return nullptr;
    }
    void Click(const std::string& id) {
        const TraceTabButton* button = Button(id);
        // A missing button ends only Click, not the calling test, which goes on to its next check.
        ASSERT_NE(button, nullptr) << id;
        // The click aims at the centre of the recorded rectangle, so a frame showing the button
        // must have been drawn before.
        ui_->Click(0.5f * (button->min.x + button->max.x), 0.5f * (button->min.y + button->max.y), DrawTraceTabInWindow);
    }

    std::optional<qvtest::UiHarness> ui_;
};

// With present false the last two fields are not compared; the tests fill them with false and an
// empty tooltip.
struct ExpectedButton {
    const char* id;
    bool present;
    bool enabled;
    const char* tooltip;
};

// Checks just the listed ids, so a button left out of the list may be in any state without failing
// the test.
void ExpectButtons(const std::vector<ExpectedButton>& expected) {
    for (const ExpectedButton& e : expected) {
        const TraceTabButton* found = nullptr;
        for (const TraceTabButton& button : LastTraceTabFrame().buttons) {
            if (button.id == e.id) found = &button;
        }
        // The first wrong presence ends the check, and the rows after it are not looked at.
        ASSERT_EQ(found != nullptr, e.present) << e.id;
        if (!found) continue;
        EXPECT_EQ(found->enabled, e.enabled) << e.id;
        EXPECT_EQ(found->tooltip, e.tooltip) << e.id;
    }
}

TEST_F(TraceTabTest, NoVideoOffersTheLoadActionAndNeedsTheDialogForMarkers) {
    Frame();
    EXPECT_EQ(LastTraceTabFrame().picture.actionLabel, "\uF008  Load a Video");
    EXPECT_EQ(LastTraceTabFrame().summary, "No events traced");
    ExpectButtons({{"##srcActPic", true, true, ""},
                   {"##srcActMk", true, false, ""},
                   {"##srcClrPic", false, false, ""},
                   {"##srcTogPic", false, false, ""},
                   {"##import", true, false, ""},
                   {"##traceRecipe", true, false, ""},
                   {"##pv", true, false, "Choose a recipe first"}});
    int asked = 0;
    gApp.openFileDialog = [&asked](const char*, const char*) {
        ++asked;
        return std::string();
    };
    // The record still dates from before the dialog was set; a new frame lets the marker button
    // turn from disabled to enabled.
    Frame();
    ExpectButtons({{"##srcActMk", true, true, ""}});
    Click("##srcActPic");  // no video: the video dialog
    EXPECT_EQ(asked, 1);
    Click("##srcActMk");
    EXPECT_EQ(asked, 2);
}

TEST_F(TraceTabTest, ReadingShowsProgressAndTheStopButton) {
    gApp.pictureReadRunning.store(true);
    gApp.busyTask.progress.store(0.25f);
    Frame();
    EXPECT_EQ(LastTraceTabFrame().picture.line1, "Reading picture");
    EXPECT_FLOAT_EQ(LastTraceTabFrame().picture.progress, 0.25f);
    // One id serves two roles: ##srcClrPic stops a running read here and clears a finished one in
    // the next test, and only the tooltip tells them apart.
    ExpectButtons({{"##srcClrPic", true, true, "Stop reading the picture"}, {"##srcActPic", false, false, ""}});
    Click("##srcClrPic");
    // The click only asks for the stop through a flag; it also dismisses the suggestion, as
    // clearing a finished read does.
    EXPECT_TRUE(gApp.busyTask.cancelRequested.load());
    EXPECT_TRUE(gApp.traceSuggestionDismissed);
}

TEST_F(TraceTabTest, ReadWithoutAndWithSuggestions) {
    // A valid analysis without events means the picture was read and nothing was found: the recipe
    // can be chosen, but there is nothing to import.
    gApp.traceAnalysis.valid = true;
    Frame();
    EXPECT_EQ(LastTraceTabFrame().picture.line1, "No clear events found.");
    ExpectButtons({{"##srcActPic", true, true, ""}, {"##srcClrPic", true, true, "Clear the picture read"},
                   {"##import", true, false, ""}, {"##traceRecipe", true, true, ""}});
    // The tab counts all three suggestions, while the import below adds only the two accepted ones
    // to the project.
    gApp.traceAnalysis.events = {TabSuggestion(1), TabSuggestion(2), TabSuggestion(3, false)};
    Frame();
    EXPECT_EQ(LastTraceTabFrame().picture.line1, "3 events");
    EXPECT_EQ(LastTraceTabFrame().summary, "3 events");
    ExpectButtons({{"##srcActPic", false, false, ""}, {"##import", true, true, ""}});
    Click("##import");
    EXPECT_EQ(gDoc.events.size(), 2u);
    Click("##srcClrPic");
    EXPECT_FALSE(gApp.traceAnalysis.valid);
    EXPECT_TRUE(gApp.traceSuggestionDismissed);
}

TEST_F(TraceTabTest, MarkersAndEachSourceHidden) {
    gApp.traceAnalysis.valid = true;
    gApp.traceAnalysis.events = {TabSuggestion(1)};
    gApp.sessionMarkers.resize(2);
    gApp.markerSessionPath = "/s/reel2.txt";
    Frame();
    EXPECT_EQ(LastTraceTabFrame().markers.line1, "2 markers");
    EXPECT_EQ(LastTraceTabFrame().summary, "3 events");
    EXPECT_EQ(LastTraceTabFrame().summaryDetail, "1 picture, 2 markers");
    ExpectButtons({{"##srcTogPic", true, true, "Hide these events"},
                   {"##srcTogMk", true, true, "Hide these events"},
                   {"##srcClrMk", true, true, "Clear imported markers"}});
    // Hiding the picture leaves source 1, the markers; hiding the markers further down leaves
    // source 0, the picture. The toggle stays in view with its tooltip reversed, so a hidden
    // source can be brought back.
    Click("##srcTogPic");
    EXPECT_EQ(gApp.traceImportSource, 1);
    Frame();
    EXPECT_EQ(LastTraceTabFrame().summary, "2 events");
    EXPECT_FALSE(LastTraceTabFrame().picture.shown);
    ExpectButtons({{"##srcTogPic", true, true, "Show these events"}});
    // Show the picture again before hiding the markers, so that just one source is hidden at a
    // time.
    Click("##srcTogPic");
    Click("##srcTogMk");
    EXPECT_EQ(gApp.traceImportSource, 0);
    Frame();
    EXPECT_EQ(LastTraceTabFrame().summary, "1 event");
    ExpectButtons({{"##srcTogMk", true, true, "Show these events"}});
    Click("##srcClrMk");
    EXPECT_TRUE(gApp.sessionMarkers.empty());
    Frame();
    // With the picture as the only source left its toggle goes away, though its event is still
    // there.
    ExpectButtons({{"##srcTogPic", false, false, ""}, {"##srcActMk", true, false, ""}});
}

TEST_F(TraceTabTest, ImportedMarkersSayOnceThatTheProjectDoesNotKeepThem) {
    const char* sentence = "Imported markers are not saved with the project: import them as events to keep them.";
    gApp.sessionMarkers.resize(3);
    gApp.markerSessionPath = "/s/reel2.txt";
    Frame();
    EXPECT_EQ(LastTraceTabFrame().markers.note, "Not saved with the project");
    // The short note stands in the row and the full sentence is its button's tooltip; the picture
    // source has no such note.
    ExpectButtons({{"##srcNoteMk", true, true, sentence}, {"##srcNotePic", false, false, ""}});
    Click("##srcClrMk");
    Frame();
    ExpectButtons({{"##srcNoteMk", false, false, ""}});
}

TEST_F(TraceTabTest, RecipeWithoutPreviewShowsTheDimButton) {
    EventPreset recipe;
    CopyFixedText(recipe.name, "Hit");
    RecipeList.push_back(recipe);
    gApp.sessionMarkers.resize(1);
    // Index 0 must be the recipe just added, which the preview text below confirms by its name.
    gTraceRecipeChoice.index = 0;
    Frame();
    EXPECT_EQ(LastTraceTabFrame().recipePreview, "\uF682 Hit");
    ExpectButtons({{"##pv", true, true, "No preview baked for this recipe"}});
    // The button takes clicks even without a baked preview, but the click must leave the engine's
    // preview length at 0.
    Click("##pv");
    EXPECT_EQ(gEngine.recipePreviewLength.load(), 0);
}

}  // namespace
