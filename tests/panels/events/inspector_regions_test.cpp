// The single-event inspector's curve plots, draw-mode button, Bed file list, Clip file panel and
// recipe panel, driven through the headless UI on a small project.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/edit/recipe_commands.h"
#include "app/engine/recipe_previews.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "panels/events/events_tab_fixture.h"
#include "panels/inspector/inspector_controls.h"
#include "project/project_document.h"
#include "support/wav_fixture.h"

namespace {

// Events: 0 Fill, 1 Bloom (sync point 1 s into 4 s), 2 Bed with files a, b, c, 3 Spot, 4 Clip.
class InspectorRegionsTest : public EventsTabTest {
protected:
    void TearDown() override {
        // The render has to end before the recipes and the globals are cleared, or it would run on
        // into the reset state and the next test.
        JoinRecipePreviewThread();  // a save starts the recipe's preview render
        RecipeList.clear();
        EventsTabTest::TearDown();
    }
    // Keeps the base fixture's UI, profile folder and scenes but replaces its events. The layers
    // go as well, because they name their event by index and would otherwise belong to the new
    // event 0.
    void SetUp() override {
        EventsTabTest::SetUp();
        RecipeList.clear();
        gDoc.events.clear();
        gDoc.layers.clear();
        gDoc.totalDuration = 60;
        const int shapes[] = {kShapeFill, kShapeBloom, kShapeBed, kShapeSpot, kShapeClip};
        for (int e = 0; e < 5; ++e) {
            Event event;
            event.shape = shapes[e];
            // The events start at 10, 15, 20, 25 and 30 s and last 4 s each, so none overlap and
            // the last ends at 34 s, within the 60 s project.
            event.time = 10.0f + 5.0f * static_cast<float>(e);
            event.duration = 4.0f;
            gDoc.events.push_back(event);
        }
        gDoc.events[1].syncOffset = 1.0f;
        Event& bed = gDoc.events[2];
        // The Bed's lists run in parallel, entry i of each belonging to file i. Only a.wav loops
        // and the weights all differ, so a reorder that missed one of the lists would show.
        bed.pinnedFiles = {folders_.File("a.wav"), folders_.File("b.wav"), folders_.File("c.wav")};
        bed.bedLayerLoop = {1, 0, 0};
        bed.bedLayerWeight = {0.1f, 0.2f, 0.3f};
        bed.pinnedFileIds = {"", "", ""};
        PickEvent(0);
    }

    // Sets the selected set and the single selected event together, then draws, so that Place
    // finds the controls of this event's inspector.
    void PickEvent(int event) {
        gApp.selectedEvents = {event};
        gApp.selectedEvent = event;
        Frames(2);
    }

    // Null means that the last frame did not draw the control; several tests check just that.
    static const InspectorControlPlace* Place(const std::string& id) {
        for (const InspectorControlPlace& place : LastInspectorControls()) {
            if (place.id == id) return &place;
        }
        return nullptr;
    }
    static ImVec2 Centre(const std::string& id) {
        const InspectorControlPlace* place = Place(id);
        EXPECT_NE(place, nullptr) << id << " not drawn";
        return place ? ImVec2(0.5f * (place->min.x + place->max.x), 0.5f * (place->min.y + place->max.y)) : ImVec2();
    }
    // Gives 0 for a control that was not drawn, so a drag measured by it goes nowhere instead of
    // failing here.
    static float Height(const std::string& id) {
        const InspectorControlPlace* place = Place(id);
        return place ? place->max.y - place->min.y : 0;
    }

    // Presses at from, moves by in 2 px steps and releases, then pauses past the double-click time.
    void DragSteps(ImVec2 from, ImVec2 by) {
        Press(from);
        // The longer axis sets the number of steps: 45 px upward gives 23 steps of just under 2
        // px. A zero move still takes one step, which keeps the division below valid.
        const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(by.x), std::fabs(by.y)) / 2)));
        for (int s = 1; s <= steps; ++s) {
            const float f = static_cast<float>(s) / static_cast<float>(steps);
            MoveTo(ImVec2(from.x + f * by.x, from.y + f * by.y));
        }
        Release();
        ui_->SetDeltaTime(0.5f);
        Frames();
        ui_->SetDeltaTime(1.0f / 60);
    }
};

TEST_F(InspectorRegionsTest, CurveDragsAndDoubleClicksSetOffsetAndScale) {
    struct Case {
        int event;
        const char* plot;
        float share;  // of the plot height, upward
        float offset, scale;
    } cases[] = {
        {0, "##cW", 1.0f, 1.0f, 1.0f},    // a full height raises the weight by 1
        {0, "##cW", 2.0f, 1.0f, 1.0f},    // never beyond 1
        {1, "##cI", 0.5f, 0.0f, 2.0f},    // half the height raises the scale by 1
        {0, "##cI", 0.5f, 0.0f, 1.0f},    // a Fill's plot is not scaled by dragging
    };
    for (const Case& c : cases) {
        // Event 0 appears in several cases, so both values are set back before each one.
        gDoc.events[c.event].weightOffset = 0;
        gDoc.events[c.event].intensityScale = 1;
        PickEvent(c.event);
        // Away from the Bloom's sync marker (a quarter in).
        const InspectorControlPlace* place = Place(c.plot);
        ASSERT_NE(place, nullptr) << c.plot;
        // Starts 2 px above the plot's bottom edge, so that an upward drag of one height stays
        // mostly within the plot. The drag of two heights leaves it with the button still held.
        const ImVec2 from(place->min.x + 0.75f * (place->max.x - place->min.x), place->max.y - 2);
        // Screen y grows downward, so an upward drag is negative: half of a plot 40 px high is
        // -20.
        DragSteps(from, ImVec2(0, -c.share * Height(c.plot)));
        EXPECT_NEAR(gDoc.events[c.event].weightOffset, c.offset, 0.03f) << c.plot << " of " << c.event;
        EXPECT_NEAR(gDoc.events[c.event].intensityScale, c.scale, 0.05f) << c.plot << " of " << c.event;
        // A double click sets the plot's value back. The offset is checked only for the weight
        // plot, as the other cases never move it from 0.
        DoubleClick(Centre(c.plot));
        Frames();
        if (std::string(c.plot) == "##cW") {
            EXPECT_FLOAT_EQ(gDoc.events[c.event].weightOffset, 0.0f);
        }
        EXPECT_FLOAT_EQ(gDoc.events[c.event].intensityScale, 1.0f);
    }
    // Neither the curve drags nor the double clicks take an undo step, unlike the sync marker's
    // drag in a later test.
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(InspectorRegionsTest, BedShowsVolumeOnlyAndFreeCurves) {
    PickEvent(2);
    EXPECT_EQ(Place("##cW"), nullptr);
    EXPECT_NE(Place("##cI"), nullptr);
    EXPECT_EQ(Place("##syncmarker"), nullptr);
    // The test never sets this mode itself; it has to be 2 once the Bed has been shown.
    EXPECT_EQ(gDoc.events[2].intensityMode, 2);
    PickEvent(4);
    EXPECT_EQ(Place("##cI"), nullptr);
    EXPECT_EQ(Place("##drawmode"), nullptr);
}

TEST_F(InspectorRegionsTest, SyncMarkerDragMovesThePeakAndThePlayhead) {
    PickEvent(1);
    const InspectorControlPlace* plot = Place("##cI");
    ASSERT_NE(plot, nullptr);
    const float width = plot->max.x - plot->min.x;
    const ImVec2 marker = Centre("##syncmarker");
    // The sync point is 1 s into a 4 s event, so the marker stands a quarter of the way across.
    EXPECT_NEAR(marker.x, plot->min.x + 0.25f * width, 1.0f);
    gApp.playhead = 0;
    // Half the width of a 4 s event is 2 s, which moves the sync point from 1 s to 3 s. The
    // playhead was put at 0 first, so its jump to the event's start is visible.
    DragSteps(marker, ImVec2(0.5f * width, 0));
    EXPECT_NEAR(gDoc.events[1].syncOffset, 3.0f, 0.05f);
    EXPECT_FLOAT_EQ(gApp.playhead, gDoc.events[1].time);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_FLOAT_EQ(gDoc.events[1].intensityScale, 1.0f);  // the marker drag scales nothing
    // Too short an event hides the marker.
    gDoc.events[1].duration = 0.001f;
    Frames(2);
    EXPECT_EQ(Place("##syncmarker"), nullptr);
}

TEST_F(InspectorRegionsTest, DrawModeButtonSavesAndRestoresTheView) {
    // The three view values differ from those that draw mode sets, so the checks can tell a
    // restored view from one left as it was.
    gApp.viewStart = 3;
    gApp.viewSpan = 7;
    gApp.curveLaneSize = 1;
    PickEvent(0);
    Click(Centre("##drawmode"));
    EXPECT_TRUE(gApp.drawMode);
    // The view is fitted to the event with 0.2 s on either side: an event from 10 to 14 s gives a
    // start of 9.8 s and a span of 4.4 s.
    EXPECT_NEAR(gApp.viewStart, 10.0f - 0.2f, 1e-4f);
    EXPECT_NEAR(gApp.viewSpan, 4.4f, 1e-4f);
    EXPECT_EQ(gApp.curveLaneSize, 2);
    Click(Centre("##drawmode"));
    EXPECT_FALSE(gApp.drawMode);
    EXPECT_FLOAT_EQ(gApp.viewStart, 3.0f);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 7.0f);
    EXPECT_EQ(gApp.curveLaneSize, 1);
    // A Spot cannot enter it.
    PickEvent(3);
    // The button is still drawn for a Spot, as Centre would fail otherwise; only its click has no
    // effect.
    Click(Centre("##drawmode"));
    EXPECT_FALSE(gApp.drawMode);
}

TEST_F(InspectorRegionsTest, BedCardsReorderByDragAndKeepTheListsInStep) {
    PickEvent(2);
    const ImVec2 first = Centre("##bedcard0");
    const ImVec2 third = Centre("##bedcard2");
    // Onto the end: the first file goes last.
    DragSteps(first, ImVec2(0, third.y - first.y + 0.6f * Height("##bedcard0") + 6));
    const Event& bed = gDoc.events[2];
    EXPECT_EQ(bed.pinnedFiles, (std::vector<std::string>{folders_.File("b.wav"), folders_.File("c.wav"),
                                                         folders_.File("a.wav")}));
    EXPECT_EQ(bed.bedLayerLoop, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(bed.bedLayerWeight, (std::vector<float>{0.2f, 0.3f, 0.1f}));
    std::vector<std::string> sources;
    // SetUp left no layers at all, so the ones found here were made for the Bed by the reorder,
    // and they have to follow the new file order.
    for (const Layer& layer : gDoc.layers) {
        if (layer.eventIdx == 2) sources.push_back(layer.filepath);
    }
    EXPECT_EQ(sources, bed.pinnedFiles);
    // The drag spans many frames but counts as one undo step.
    EXPECT_EQ(UndoStack.size(), 1u);
    // A press and release without a drag changes nothing.
    Click(Centre("##bedcard1"));
    EXPECT_EQ(UndoStack.size(), 1u);
}

TEST_F(InspectorRegionsTest, BedMenuRemovesAndEmptyBedShowsTheHint) {
    PickEvent(2);
    // Removes the top card each time, since the others move up and the next one becomes card 0.
    // The file count goes 2, 1, 0.
    for (int left = 3; left > 0; --left) {
        Click(Centre("##lmenu0"));
        ASSERT_TRUE(ClickPopupItem("Remove")) << left;
        // Draws the shortened list, so that the next round finds the menu button at its new place.
        Frames(2);
        EXPECT_EQ(gDoc.events[2].pinnedFiles.size(), static_cast<std::size_t>(left - 1));
    }
    EXPECT_NE(Place("##beddrophint"), nullptr);
}

TEST_F(InspectorRegionsTest, ClipPanelShowsNameFormatAndMetadataLines) {
    struct Case {
        std::string file;
        bool write;
        bool format;
    } cases[] = {
        {"AIRBlow_gust.wav", true, true},
        {"plain.wav", true, true},
        {"unreadable.wav", false, false},
    };
    // The third file is never written: its name is still shown, but there is no format to read.
    // The keywords line is expected just for the file whose name begins with AIR.
    for (const Case& c : cases) {
        const std::string path = folders_.File(c.file);
        if (c.write) {
            ASSERT_TRUE(qvtest::WriteTestWav(path, 0.5, 44100, 1));
        }
        CopyFixedText(gDoc.events[4].pinnedFile, path);
        PickEvent(4);
        EXPECT_NE(Place("##clipname"), nullptr) << c.file;
        EXPECT_EQ(Place("##clipformat") != nullptr, c.format) << c.file;
        EXPECT_EQ(Place("##clipkeywords") != nullptr, c.file.rfind("AIR", 0) == 0) << c.file;
    }
    // An empty path stands for a Clip without a file: the name line stays and the format line
    // goes.
    gDoc.events[4].pinnedFile[0] = '\0';
    PickEvent(4);
    EXPECT_NE(Place("##clipname"), nullptr);
    EXPECT_EQ(Place("##clipformat"), nullptr);
}

TEST_F(InspectorRegionsTest, RecipePopupAppliesSavesAndDeletes) {
    PickEvent(1);
    Click(Centre("##presetdrop"));
    Frames();
    // Opening the panel alone does not yet give the event a recipe name.
    EXPECT_EQ(std::string(gDoc.events[1].presetName), "");
    // Save under the suggested name through the Save button.
    const ImVec2 save = Centre("##ps");
    Click(save);
    Frames();
    ASSERT_EQ(RecipeList.size(), 1u);
    // Saving also links the event to the new recipe by storing the recipe's name in it.
    EXPECT_STREQ(gDoc.events[1].presetName, RecipeList[0].name);
    // Apply it to the Fill: it becomes a Bloom at its own time.
    PickEvent(0);
    Click(Centre("##presetdrop"));
    Frames();
    Click(Centre("##recipe0"));
    Frames();
    EXPECT_EQ(gDoc.events[0].shape, kShapeBloom);
    // The recipe was saved from the Bloom at 15 s, so a time of 10 s shows that applying it takes
    // over the kind but not the time.
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 10.0f);
    // Edit mode deletes it.
    Click(Centre("##presetdrop"));
    Frames();
    // Switches the list to editing; the same click on the recipe that applied it before now
    // deletes it.
    Click(Centre("##pe"));
    Frames();
    Click(Centre("##recipe0"));
    Frames();
    EXPECT_TRUE(RecipeList.empty());
}

}  // namespace
