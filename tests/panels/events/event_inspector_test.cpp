// The single-event inspector on the Events tab: each control changes the event (and the engine
// where it should) with the undo steps of its kind; the panner's marks, pad, height strip and
// toggle; the palette filter popup.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "panels/common/spatial_panner.h"
#include "panels/events/events_tab_fixture.h"
#include "panels/inspector/inspector_controls.h"
#include "project/project_document.h"

namespace {

// The inspector's project: 0 Spot, 1 Fill, 2 Clip (2 s long, sync point 0.5 s in), 3 Bed, 4 Spot;
// one layer and one voice per event, each layer starting at 10 s. Scenes "Intro" and "Chase".
// Palettes A (3 files), B (2500 files), C (1 file) and "Off" (out of the project).
class InspectorTest : public EventsTabTest {
protected:
    // The base fixture goes first because the document it leaves is then replaced: its events and
    // layers are cleared and five new ones pushed. Select(0) comes last, so that the first frames
    // drawn here for the inspector see the finished document and library.
    void SetUp() override {
        EventsTabTest::SetUp();
        gDoc.events.clear();
        gDoc.layers.clear();
        const int shapes[] = {kShapeSpot, kShapeFill, kShapeClip, kShapeBed, kShapeSpot};
        for (int e = 0; e < 5; ++e) {
            Event event;
            event.shape = shapes[e];
            // The events start at 1, 4, 7, 10 and 13 s and last 2 s, so none overlaps the next.
            event.time = 1.0f + 3.0f * static_cast<float>(e);
            event.duration = 2.0f;
            gDoc.events.push_back(event);
            // The layer and the voice are pushed in step with their event, so one index serves for
            // all three. The tests rely on it: layers[2] and voices[2] are read as those of event
            // 2.
            Layer layer;
            layer.eventIdx = e;
            layer.startTime = 10;
            layer.duration = 1;
            gDoc.layers.push_back(layer);
            Voice voice;
            voice.eventIdx = e;
            voice.layerId = layer.id;
            voice.start = voice.placedStart = 10;
            gEngine.voices.push_back(voice);
        }
        gDoc.events[2].syncOffset = 0.5f;
        gDoc.scenes.resize(2);
        CopyFixedText(gDoc.scenes[0].name, "Intro");
        CopyFixedText(gDoc.scenes[1].name, "Chase");
        InitSoundLibrary(gLibrary);
        // The order of these calls counts. The filter popup test reaches A, B and C through the
        // pushed ids 8000, 8001 and 8002, so a palette put in front of them would shift its rows.
        AddPalette("A", 3, true);
        AddPalette("B", 2500, true);
        AddPalette("C", 1, true);
        AddPalette("Off", 4, false);
        Select(0);
    }
    void TearDown() override {
        InitSoundLibrary(gLibrary);
        EventsTabTest::TearDown();
    }

    static void AddPalette(const char* name, int files, bool inProject) {
        LibraryPalette palette;
        palette.name = name;
        palette.files.resize(static_cast<std::size_t>(files));
        palette.inProject = inProject;
        gLibrary.palettes.push_back(std::move(palette));
    }

    // Sets the selection and its primary event directly, without the list's click rules, then
    // draws. The frames are needed because the control places that Find reads come from the last
    // drawn inspector, so anything that should affect them has to be set before this call.
    void Select(int event) {
        gApp.selectedEvents = {event};
        gApp.selectedEvent = event;
        Frames(2);
    }

    // Looks the id up among the controls of the last drawn frame; null means that the inspector
    // did not draw it. Use the pointer before drawing again, as the record it points into belongs
    // to that frame.
    static const InspectorControlPlace* Find(const std::string& id) {
        for (const InspectorControlPlace& place : LastInspectorControls()) {
            if (place.id == id) return &place;
        }
        return nullptr;
    }
    static bool Shown(const std::string& id) { return Find(id) != nullptr; }
    // Gives the middle of the control. A control that was not drawn fails the test without
    // stopping it, and the caller goes on with the point (0, 0).
    static ImVec2 At(const std::string& id) {
        const InspectorControlPlace* place = Find(id);
        EXPECT_NE(place, nullptr) << id << " not drawn";
        return place ? ImVec2(0.5f * (place->min.x + place->max.x), 0.5f * (place->min.y + place->max.y)) : ImVec2();
    }

    // Presses at from, moves there in steps of at most 2 px and releases.
    void DragBy(ImVec2 from, ImVec2 by, int button = 0) {
        Press(from, button);
        // The longer axis decides the number of steps: (-40, 0) takes 20 and (0, -10) takes 5. The
        // lower bound of 1 keeps a zero movement from dividing by zero below.
        const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(by.x), std::fabs(by.y)) / 2)));
        for (int s = 1; s <= steps; ++s) {
            const float f = static_cast<float>(s) / static_cast<float>(steps);
            // Positions are worked out from the starting point, not summed step by step, so the
            // last one, with f = 1, is exactly from + by.
            MoveTo(ImVec2(from.x + f * by.x, from.y + f * by.y));
        }
        Release(button);
        // A pause, so that the next press is not taken for the second half of a double click.
        ui_->SetDeltaTime(0.5f);
        Frames();
        // Back to the usual frame time, or the following frames would each count as half a second.
        ui_->SetDeltaTime(1.0f / 60);
    }

    // Sets the flag instead of clicking the toggle. The frames then fill LastPannerFrame, from
    // which the tests take the marks, pad and strip to click.
    void OpenPanner() {
        gApp.pannerOpen = true;
        Frames(2);
    }

    static std::size_t Depth() { return UndoStack.size(); }

    // Clicks the item with that label (inside PushID(pushedId) unless it is -1) in the popup on
    // top, searched across the whole width: checkboxes sit at the left, All and None at the right.
    bool ClickInPopup(const char* label, int pushedId = -1) {
        // ImGui fills in a popup's window when the popup is first drawn, so an entry opened but
        // not yet drawn has none and cannot be searched.
        if (GImGui->OpenPopupStack.empty() || !GImGui->OpenPopupStack.back().Window) return false;
        ImGuiWindow* window = GImGui->OpenPopupStack.back().Window;
        // Repeats ImGui's own id hashing: an integer pushed with PushID is hashed with the
        // window's id as seed, and the label is then hashed with that result. Without a pushed id
        // the window's id is the seed itself.
        const ImGuiID seed = pushedId < 0 ? window->ID : ImHashData(&pushedId, sizeof pushedId, window->ID);
        const ImGuiID id = ImHashStr(label, 0, seed);
        // Tries a grid of points 4 px apart down and 24 px apart across. An item smaller than that
        // can slip between the points, and the function then returns false as if the item were not
        // there.
        for (float y = window->Pos.y + 4; y < window->Pos.y + window->Size.y; y += 4) {
            for (float x = window->Pos.x + 16; x < window->Pos.x + window->Size.x; x += 24) {
                MoveTo(ImVec2(x, y));
                // The hovered id is worked out while a frame is drawn, so it is compared after the
                // mouse has moved to the point; the click follows at the same point.
                if (GImGui->HoveredId != id) continue;
                Click(ImVec2(x, y));
                return true;
            }
        }
        return false;
    }
};

// Each case names the ids that must and must not be drawn for one event, with the panner closed or
// open. Ids in neither set are left unchecked, so a new control does not break the test.
TEST_F(InspectorTest, RegionsFollowTheKindAndThePanner) {
    struct Case {
        int event;
        bool panner;
        std::set<std::string> shown;
        std::set<std::string> hidden;
    };
    const std::set<std::string> always = {"##busmenu", "##evgain", "##spacemode"};
    const Case cases[] = {
        {0, false, {"##evkeywords", "##libfilterpanel", "##scaletune", "##evpitch"},
         {"##evoffTC", "##scenelink", "##layers", "##sample", "##spaceauto"}},
        {1, false, {"##evkeywords", "##libfilterpanel", "##scenelink", "##layers", "##sample", "##evpitch"},
         {"##evoffTC", "##ctxovf"}},
        {2, false, {"##scaletune", "##evoffTC"}, {"##evkeywords", "##libfilterpanel", "##evpitch", "##scenelink"}},
        {3, false, {"##scaletune", "##scenelink", "##sample"},
         {"##evkeywords", "##evpitch", "##evoffTC", "##layers", "##libfilterpanel"}},
        {0, true, {"##spaceauto", "##evpitch"}, {"##evkeywords", "##scaletune", "##libfilterpanel"}},
        {3, true, {"##spaceauto"}, {"##scenelink", "##scaletune"}},
    };
    for (const Case& c : cases) {
        // Set before Select, whose frames draw the inspector in this state.
        gApp.pannerOpen = c.panner;
        Select(c.event);
        for (const std::string& id : always) EXPECT_TRUE(Shown(id)) << id << " of event " << c.event;
        for (const std::string& id : c.shown) EXPECT_TRUE(Shown(id)) << id << " of event " << c.event;
        for (const std::string& id : c.hidden) EXPECT_FALSE(Shown(id)) << id << " of event " << c.event;
    }
}

// Index 9 lies outside the five events, so the inspector must draw no controls at all. The second
// half does the same for a scene link: 7 is outside the two scenes and hides the crossfade row, 1
// is "Chase" and shows it.
TEST_F(InspectorTest, NoBodyForAnInvalidPrimaryEvent) {
    gApp.selectedEvents = {9};
    gApp.selectedEvent = 9;
    Frames(2);
    EXPECT_TRUE(LastInspectorControls().empty());
    // A linked scene that does not exist shows no linked-scene row.
    gDoc.events[1].sceneLink = 7;
    Select(1);
    EXPECT_FALSE(Shown("##scenexf"));
    gDoc.events[1].sceneLink = 1;
    Frames(2);
    EXPECT_TRUE(Shown("##scenexf"));
}

TEST_F(InspectorTest, PannerMarksPadHeightAndResetForOneEvent) {
    struct Case {
        const char* what;
        std::function<void()> action;
        bool manual;
        float x, y, z;
        std::size_t undoSteps;
    };
    // Clicking a mark is one undo step, while dragging on the pad or clicking the strip writes the
    // position without one. The last case starts from an automatic event, where a right click has
    // nothing to reset and so adds no step.
    const Case cases[] = {
        {"the Rs mark", [this] { Click(LastPannerFrame().marks[4]); }, true, 1, -1, 0, 1},
        {"the C mark", [this] { Click(LastPannerFrame().marks[1]); }, true, 0, 1, 0, 1},
        {"a drag beyond the pad's left edge",
         [this] {
             const PannerFrame& p = LastPannerFrame();
             // The drag starts in the middle and goes left by a whole pad width, ending half a
             // width outside the pad. The position must stop at x = -1, with y still 0.
             const ImVec2 centre(0.5f * (p.padMin.x + p.padMax.x), 0.5f * (p.padMin.y + p.padMax.y));
             DragBy(centre, ImVec2(-(p.padMax.x - p.padMin.x), 0));
         },
         true, -1, 0, 0, 0},
        {"the height strip's middle",
         [this] {
             const PannerFrame& p = LastPannerFrame();
             Click(ImVec2(0.5f * (p.strip[0].x + p.strip[1].x), 0.5f * (p.padMin.y + p.padMax.y)));
         },
         true, 0, 1, 0.5f, 0},
        {"a right click on the pad of an automatic event", [this] {
             const PannerFrame& p = LastPannerFrame();
             Click(ImVec2(p.padMin.x + 20, p.padMin.y + 20), 1);
         },
         false, 0, 1, 0, 0},
    };
    OpenPanner();
    for (const Case& c : cases) {
        // Every case starts from the automatic position (0, 1, 0), in the event and in its voice,
        // so no case depends on the one before it. The undo stack is not cleared, which is why the
        // steps are counted from a depth taken just before the action.
        gDoc.events[0].panManual = false;
        gDoc.events[0].panX = 0;
        gDoc.events[0].panY = 1;
        gDoc.events[0].panZ = 0;
        gEngine.voices[0].manualPlacement = false;
        Frames(2);
        const std::size_t depth = Depth();
        c.action();
        const Event& event = gDoc.events[0];
        EXPECT_EQ(event.panManual, c.manual) << c.what;
        EXPECT_NEAR(event.panX, c.x, 0.02) << c.what;
        EXPECT_NEAR(event.panY, c.y, 0.02) << c.what;
        EXPECT_NEAR(event.panZ, c.z, 0.02) << c.what;
        EXPECT_EQ(Depth() - depth, c.undoSteps) << c.what;
        EXPECT_EQ(gEngine.voices[0].manualPlacement, c.manual) << c.what;
        // Event 4 is a Spot like event 0 but is not selected, so its voice must stay as it was.
        EXPECT_FALSE(gEngine.voices[4].manualPlacement) << c.what;
        if (c.manual) {
            // The engine's angle is 0 straight ahead and grows to the left. The left edge (-1, 0)
            // gives atan2(1, 0), about 1.571, and the Rs mark (1, -1) gives atan2(-1, -1), about
            // -2.356.
            EXPECT_NEAR(gEngine.voices[0].azimuth, std::atan2(-event.panX, event.panY), 1e-4) << c.what;
        }
    }
    // The dot keeps inside the pad by its radius and 3.5 px.
    gDoc.events[0].panManual = true;
    gDoc.events[0].panX = -1;
    gDoc.events[0].panY = 0;
    Frames();
    const PannerFrame& p = LastPannerFrame();
    EXPECT_NEAR(p.dot.x, p.padMin.x + p.dotRadius + 3.5f, 0.01);
    EXPECT_NEAR(p.dot.y, 0.5f * (p.padMin.y + p.padMax.y), 0.01);
}

TEST_F(InspectorTest, PannerRightClicksAndTheToggleRememberThePosition) {
    OpenPanner();
    Click(LastPannerFrame().marks[0]);  // L: (-1, 1)
    // Taken after the click on the mark, whose own undo step is therefore left out of the counts
    // below.
    const std::size_t depth = Depth();
    const PannerFrame pad = LastPannerFrame();
    Click(ImVec2(pad.padMin.x + 20, pad.padMin.y + 20), 1);
    EXPECT_FALSE(gDoc.events[0].panManual);
    EXPECT_TRUE(gDoc.events[0].panKept);
    EXPECT_EQ(Depth(), depth + 1);
    // The right click made the event automatic but kept its position, so switching back to manual
    // must bring (-1, 1) back and not the front. Both changes are undo steps of their own.
    Click(At("##spaceauto"));
    EXPECT_TRUE(gDoc.events[0].panManual);
    EXPECT_FLOAT_EQ(gDoc.events[0].panX, -1);
    EXPECT_FLOAT_EQ(gDoc.events[0].panY, 1);
    EXPECT_EQ(Depth(), depth + 2);
    // A right click on the height strip sets the height to 0 as one undo step.
    gDoc.events[0].panZ = 0.8f;
    // Lets the panner draw the height just written to the document before the strip is clicked.
    Frames();
    const PannerFrame& strip = LastPannerFrame();
    Click(ImVec2(0.5f * (strip.strip[0].x + strip.strip[1].x), strip.padMin.y + 10), 1);
    EXPECT_FLOAT_EQ(gDoc.events[0].panZ, 0);
    EXPECT_EQ(Depth(), depth + 3);
    // The toggle button closes the panner.
    Click(At("##spacemode"));
    EXPECT_FALSE(gApp.pannerOpen);
}

TEST_F(InspectorTest, PaletteFilterPopupActions) {
    struct Case {
        const char* before;
        std::function<bool()> action;
        const char* after;
    };
    // An empty filter means all project palettes and "~none~" means none. Unticking A from ""
    // therefore writes out the rest, "B,C", and ticking C in "A,B" completes the set and gives ""
    // again. "Off,A" plus B becomes "A,B": the palette outside the project is dropped and the
    // names follow the library's order.
    const Case cases[] = {
        {"", [this] { return ClickInPopup("A  (3)", 8000); }, "B,C"},
        {"A,B", [this] { return ClickInPopup("C  (1)", 8002); }, ""},
        {"~none~", [this] { return ClickInPopup("B  (2.5k)", 8001); }, "B"},
        {"Off,A", [this] { return ClickInPopup("B  (2.5k)", 8001); }, "A,B"},
        {"A", [this] { return ClickInPopup("None"); }, "~none~"},
        {"A", [this] { return ClickInPopup("All"); }, ""},
    };
    for (const Case& c : cases) {
        CopyFixedText(gDoc.events[0].libFilter, c.before);
        Frames(2);
        Click(At("##libfilterpanel"));
        // Stops the test if the item is not found, as the comparisons below would then only show
        // the filter that was put in. Closing the popup afterwards lets the next case's click open
        // it afresh.
        ASSERT_TRUE(c.action()) << c.before;
        EXPECT_STREQ(gDoc.events[0].libFilter, c.after) << c.before;
        EXPECT_STREQ(gDoc.events[4].libFilter, "") << "an event not selected keeps its filter";
        ClosePopups();
    }
    // A right click on the button clears the filter without opening the popup.
    CopyFixedText(gDoc.events[0].libFilter, "A");
    Frames(2);
    Click(At("##libfilterpanel"), 1);
    EXPECT_STREQ(gDoc.events[0].libFilter, "");
    EXPECT_TRUE(GImGui->OpenPopupStack.empty());
    // Holds for the popup cases above as well: none of these filter changes is an undo step,
    // unlike the clearing through the library line in the next test.
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(InspectorTest, LibraryLineAndPinnedChipClearWithAnUndoStep) {
    // The reference is good while the vector keeps its elements in place. After the Undo calls the
    // test reads gDoc.events[0] anew, since undoing may replace them.
    Event& event = gDoc.events[0];
    CopyFixedText(event.libFilter, "~none~");
    event.pinnedFiles = {"/lib/a.wav", "/lib/b.wav"};
    event.pinnedFileIds = {"1", "2"};
    event.pinned = true;
    CopyFixedText(gDoc.events[4].libFilter, "A");
    gApp.selectedEvents = {0};
    Frames(2);
    // One click empties the files, their ids and the flag together, as a single undo step. The
    // click on the library line is a second step, so two Undo calls bring both back.
    Click(At("##pinned"));
    EXPECT_TRUE(event.pinnedFiles.empty());
    EXPECT_TRUE(event.pinnedFileIds.empty());
    EXPECT_FALSE(event.pinned);
    EXPECT_EQ(Depth(), 1u);
    Click(At("##libline"));
    EXPECT_STREQ(event.libFilter, "");
    EXPECT_EQ(Depth(), 2u);
    EXPECT_STREQ(gDoc.events[4].libFilter, "A") << "an unselected event keeps its filter";
    Undo();
    Undo();
    EXPECT_STREQ(gDoc.events[0].libFilter, "~none~");
    EXPECT_EQ(gDoc.events[0].pinnedFiles.size(), 2u);
}

TEST_F(InspectorTest, BusPopupSetsTheBusAndOffersAutoOnlyForAnExplicitBus) {
    // Locked beforehand, so that the check below can show that choosing a bus unlocks the event.
    gDoc.events[0].locked = true;
    Frames(2);
    Click(At("##busmenu"));
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    // The event has no bus of its own yet, so the menu must not offer to return to the automatic
    // one. The popup stays open for the next click.
    EXPECT_FALSE(ClickPopupItem("Auto (FX A)"));
    ASSERT_TRUE(ClickPopupItem("FX C", 2));
    // The override holds the bus's id, with -1 for automatic, whereas the layer's group below is
    // the position 2 in the track layout.
    EXPECT_EQ(gDoc.events[0].groupOverride, gDoc.trackLayout.buses[2].busId);
    EXPECT_FALSE(gDoc.events[0].locked);
    EXPECT_EQ(Depth(), 1u);
    EXPECT_EQ(gDoc.layers[0].group, 2) << "the layers were repacked";
    ClosePopups();
    Click(At("##busmenu"));
    ASSERT_TRUE(ClickPopupItem("Auto (FX A)"));
    EXPECT_EQ(gDoc.events[0].groupOverride, -1);
    EXPECT_EQ(Depth(), 2u);
}

TEST_F(InspectorTest, GainAndPitchDragsWriteLiveValuesWithoutUndoSteps) {
    gDoc.events[0].locked = true;
    Frames(2);
    DragBy(At("##evgain"), ImVec2(-40, 0));
    EXPECT_LT(gDoc.events[0].gain, 1.0f);
    // The drag may not go below -24 dB, which is 10^(-1.2), a factor of about 0.063.
    EXPECT_GE(gDoc.events[0].gain, std::pow(10.0f, -24 / 20.0f));
    EXPECT_FLOAT_EQ(gEngine.voices[0].eventGain, gDoc.events[0].gain);
    EXPECT_FLOAT_EQ(gEngine.voices[1].eventGain, 1.0f);
    EXPECT_TRUE(gDoc.events[0].locked) << "gain is a playback value";
    // Goes 100 px right after 40 px left, well past the starting value, so the gain has to stop at
    // 1.
    DragBy(At("##evgain"), ImVec2(100, 0));
    EXPECT_FLOAT_EQ(gDoc.events[0].gain, 1.0f) << "never above 0 dB";
    // Pitch differs from gain here: changing it unlocks the event, while the gain drags left the
    // lock alone. Neither pushes an undo step.
    DragBy(At("##evpitch"), ImVec2(30, 0));
    EXPECT_GT(gDoc.events[0].pitchVariation, 0.0f);
    EXPECT_FALSE(gDoc.events[0].locked);
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(InspectorTest, OffsetBoxDragsFrameByFrameAndTakesTypedTimecode) {
    // Set before Select so that the box is drawn at 25 frames per second, where a frame is 0.04 s.
    gDoc.fps = 25;
    Select(2);
    // Every 2 px upwards adds a frame: 10 px make 5 frames, 0.2 s, so the offset goes from 0.5 to
    // 0.7. The layer and its voice move the other way, from 10 to 9.8 s.
    DragBy(At("##evoffTC"), ImVec2(0, -10));
    EXPECT_NEAR(gDoc.events[2].syncOffset, 0.5f + 5.0f / 25, 1e-4);
    EXPECT_NEAR(gDoc.layers[2].startTime, 10 - 5.0f / 25, 1e-4);
    EXPECT_NEAR(gEngine.voices[2].start, 10 - 5.0f / 25, 1e-4);
    // 40 px down would take off 20 frames, 0.8 s, more than the 0.7 s there are, so the offset
    // stops at 0.
    DragBy(At("##evoffTC"), ImVec2(0, 40));
    EXPECT_FLOAT_EQ(gDoc.events[2].syncOffset, 0) << "never before the clip's start";

    DoubleClick(At("##evoffTC"));
    Frames(2);
    ASSERT_TRUE(GImGui->ActiveId != 0);
    // The box holds the shown timecode: select it all and type over it.
    ImGui::GetIO().KeyCtrl = true;
    Key(ImGuiKey_A);
    // Released before typing, so that the characters reach the box as text and not as shortcuts.
    ImGui::GetIO().KeyCtrl = false;
    Type("00:00:01:05");
    Key(ImGuiKey_Enter);
    // One second and 5 frames at 25 per second make 1.2 s. Start plus offset stays 10.5
    // throughout: the layer now starts at 9.3 s, although the drag to 0 had moved it in between.
    EXPECT_NEAR(gDoc.events[2].syncOffset, 1.2f, 1e-4);
    EXPECT_NEAR(gDoc.layers[2].startTime, 10 - (1.2f - 0.5f), 1e-4) << "the sound stays where it was";
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(InspectorTest, ScaleTuneAndSceneLinkAreOneUndoStepEach) {
    Select(3);
    // With a task marked as busy, the click must leave a rebuild request behind. Both flags are
    // cleared afterwards, so the rest of the test runs as if nothing were pending.
    gApp.busyTask.busy.store(true);
    Click(At("##scaletune"));
    EXPECT_EQ(gDoc.events[3].scaleTuneOverride, 2);
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    gApp.busyTask.busy.store(false);
    gApp.busyTask.rebuildRequested.store(false);
    EXPECT_EQ(Depth(), 1u);
    // Unlocked first, so that the lock found below can only come from linking the scene.
    gDoc.events[3].locked = false;
    Click(At("##scenelink"));
    ASSERT_TRUE(ClickPopupItem("Chase", 1));
    EXPECT_EQ(gDoc.events[3].sceneLink, 1);
    EXPECT_TRUE(gDoc.events[3].locked) << "a Bed linked to a scene is locked";
    EXPECT_EQ(Depth(), 2u);
    Frames(2);
    EXPECT_TRUE(Shown("##scenexf"));
    // The crossfade row exists only once the scene is linked and a frame is drawn. Dragging it
    // changes the value but leaves the undo depth at 2.
    DragBy(At("##scenexf"), ImVec2(60, 0));
    EXPECT_GT(gDoc.events[3].sceneCrossfade, 1);
    EXPECT_EQ(Depth(), 2u);
}

TEST_F(InspectorTest, KeywordsAreTypedStraightIntoTheEvent) {
    // Cleared first, so that the flag found below comes from the typing. The text is in the event
    // without Enter being pressed.
    gApp.projectDirty = false;
    Click(At("##evkeywords"));
    Type("rain");
    EXPECT_STREQ(gDoc.events[0].keywords, "rain");
    EXPECT_TRUE(gApp.projectDirty);
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(InspectorTest, AMutedEventsBodyIsDisabled) {
    gDoc.events[0].muted = true;
    Frames(2);
    // The same click on an unmuted event sets the override to 2, as the scale tune test shows;
    // here it must do nothing.
    Click(At("##scaletune"));
    EXPECT_EQ(gDoc.events[0].scaleTuneOverride, 0);
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(InspectorTest, FillToolsFoldIntoAnOverflowMenuWhenTheRowIsShort) {
    // Builds the interface anew at a smaller size, so the event is selected again to have its
    // controls drawn there. At the fixture's usual size the same Fill shows "##scenelink" and
    // "##sample" in the row and no "##ctxovf".
    ui_.emplace(900, 1000, 17);
    Select(1);
    EXPECT_TRUE(Shown("##ctxovf"));
    EXPECT_FALSE(Shown("##scenelink"));
    EXPECT_FALSE(Shown("##sample"));
    Click(At("##ctxovf"));
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    // A window is present only once the popup has really been drawn, which is more than its having
    // been opened.
    EXPECT_NE(GImGui->OpenPopupStack.back().Window, nullptr);
}

}  // namespace
