// The timeline in the main window, driven with the mouse through the UI library's input record:
// picking, moving, lengthening and band-selecting events, zooming and panning, painting curves,
// scrubbing and the work-area handles, each checked against the document and the undo history.

#include "ui/timeline/timeline.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/edit/selection_gestures.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "ui/timeline/timeline_frame.h"
#include "ui/widgets/ui_layout.h"
#include "ui/window/main_tabs.h"
#include "ui/window/main_window_fixture.h"

namespace {

class TimelineTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        mainWindowPanels.timeline = DrawTimeline;
        UndoStack.clear();
        RedoStack.clear();
        {
            std::lock_guard<std::mutex> lock(gEngine.mutex);
            gEngine.voices.clear();
        }
        gDoc.totalDuration = 30;
        gDoc.fps = 25;
        Frames(2);
    }
    void TearDown() override {
        SetModifiers(false, false, false);
        UndoStack.clear();
        RedoStack.clear();
        MainWindowTest::TearDown();
    }

    // Spot at 2 s (block 2..3.5), Bloom at 6 s (4..8), Contour at 12 s (12..16); nothing selected,
    // no undo step.
    void AddThreeEvents() {
        AddEventCommand(2, kShapeSpot, 0.5f);
        AddEventCommand(6, kShapeBloom, 0.5f);
        AddEventCommand(12, kShapeContour, 0.5f);
        SelectEvent(gApp, -1);
        UndoStack.clear();
        gApp.projectDirty = false;
        Frames(1);
    }

    const TimelineFrame& Frame() const { return LastTimelineFrame(); }
    float X(float t) const { return TimeToTimelineX(Frame(), t); }
    float EventY() const { return Frame().eventLaneTop + 12; }
    float WeightY(float share) const { return Frame().weightLaneTop + (1 - share) * Frame().curveLaneHeight; }
    float IntensityY(float share) const { return Frame().intensityLaneTop + (1 - share) * Frame().curveLaneHeight; }

    void Drag(float x0, float y0, float x1, float y1) {
        Press(x0, y0);
        MoveTo(0.5f * (x0 + x1), 0.5f * (y0 + y1));
        MoveTo(x1, y1);
        Release();
    }
    static void SetModifiers(bool shift, bool ctrl, bool alt) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeyCtrl = ctrl;
        io.KeyAlt = alt;
    }
    void Wheel(float x, float y, float amount) {
        ui_->MoveMouse(x, y);
        ImGui::GetIO().MouseWheel = amount;
        Frames(1);
    }
};

TEST_F(TimelineTest, AFirstPressSelectsASecondPressAndDragMovesWithOneUndoStep) {
    AddThreeEvents();
    Click(X(2), EventY());
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0}));
    EXPECT_EQ(gApp.selectedEvent, 0);
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 2);
    EXPECT_TRUE(UndoStack.empty());

    // Three pixels or less moves nothing, but the armed press has taken its snapshot.
    Drag(X(2), EventY(), X(2) + 3, EventY());
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 2);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_FALSE(gApp.eventDrag.eventDragArmed);

    UndoStack.clear();
    Drag(X(2), EventY(), X(3.01f), EventY());
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 3.0f);  // snapped to a frame
    EXPECT_FLOAT_EQ(gApp.playhead, 3.0f);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_TRUE(gApp.projectDirty);
    EXPECT_FALSE(gApp.eventDrag.eventDragMoving);
    Undo();
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 2.0f);
}

TEST_F(TimelineTest, AMovedSelectionKeepsItsSpacingAndStopsAtTheProjectEdges) {
    AddThreeEvents();
    // Layers and voices of the moved events follow them.
    Layer layer;
    layer.id = 77;
    layer.eventIdx = 1;
    layer.startTime = 4.5f;
    layer.duration = 1;
    gDoc.layers.push_back(layer);
    Voice voice;
    voice.eventIdx = 1;
    voice.layerId = 77;
    voice.layerIndex = 0;
    voice.start = 4.5f;
    gEngine.voices.push_back(std::move(voice));
    gApp.selectedEvents = {0, 1};
    gApp.selectedEvent = 1;
    Frames(1);

    Drag(X(6), EventY(), X(0.5f), EventY());
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 0);
    EXPECT_FLOAT_EQ(gDoc.events[1].time, 4);
    EXPECT_FLOAT_EQ(gDoc.events[2].time, 12);  // not selected
    EXPECT_FLOAT_EQ(gDoc.layers[0].startTime, 2.5f);
    EXPECT_FLOAT_EQ(gEngine.voices[0].start, 2.5f);
    EXPECT_EQ(UndoStack.size(), 1u);

    gDoc.totalDuration = 20;
    Frames(1);
    Drag(X(4), EventY(), X(25), EventY());
    EXPECT_FLOAT_EQ(gDoc.events[1].time, 20);  // the later one reaches the end
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 16);
}

TEST_F(TimelineTest, ShiftExtendsAndCtrlTogglesTheSelection) {
    AddThreeEvents();
    Click(X(2), EventY());
    SetModifiers(true, false, false);
    Click(X(12), EventY());
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(gApp.selectedEvent, 0);
    SetModifiers(false, true, false);
    Click(X(6), EventY());
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0, 2}));
    EXPECT_EQ(gApp.selectedEvent, 1);  // the toggled event is primary though no longer selected
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(TimelineTest, DraggingABloomsEndScalesItsSyncPointWithOneUndoStep) {
    AddThreeEvents();
    Click(X(6), EventY());
    ASSERT_EQ(gApp.selectedEvent, 1);
    gDoc.events[1].locked = true;
    // The end handle lies at 8 s; dragging it to 12 s in one frame doubles the block.
    Press(X(8), EventY());
    MoveTo(X(12), EventY());
    Release();
    EXPECT_FLOAT_EQ(gDoc.events[1].duration, 8);
    EXPECT_FLOAT_EQ(gDoc.events[1].syncOffset, 4);
    EXPECT_FLOAT_EQ(gDoc.events[1].time, 6);
    EXPECT_FALSE(gDoc.events[1].locked);
    EXPECT_FLOAT_EQ(gApp.playhead, 12);
    EXPECT_EQ(gApp.eventDrag.resizeEvent, -1);
    EXPECT_EQ(UndoStack.size(), 1u);
    Undo();
    EXPECT_FLOAT_EQ(gDoc.events[1].duration, 4);
}

TEST_F(TimelineTest, SceneLinkedEventsRefuseMoveAndResize) {
    AddThreeEvents();
    // The scene covers the Bloom's block (4..8 s); each frame puts the linked event on it.
    Scene scene;
    scene.inTime = 4;
    scene.outTime = 8;
    gDoc.scenes.push_back(scene);
    gDoc.events[1].sceneLink = 0;
    Click(X(6), EventY());
    Drag(X(6), EventY(), X(9), EventY());
    EXPECT_FLOAT_EQ(gDoc.events[1].time, 4);
    Drag(X(8), EventY(), X(12), EventY());
    EXPECT_FLOAT_EQ(gDoc.events[1].duration, 4);
}

TEST_F(TimelineTest, ABandOverTheLaneSelectsWhatItTouchesAndANarrowOneClears) {
    AddThreeEvents();
    Drag(X(1.7f), EventY(), X(4.5f), EventY());  // from before the Spot's marker into the Bloom's block
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0, 1}));
    EXPECT_EQ(gApp.selectedEvent, 0);
    EXPECT_FALSE(gApp.bandSelection.bandSelecting);
    // A band of 5 pixels or less over empty lane clears the selection.
    Drag(X(20), EventY(), X(20) + 5, EventY());
    EXPECT_TRUE(gApp.selectedEvents.empty());
    EXPECT_EQ(gApp.selectedEvent, -1);
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(TimelineTest, TheWheelZoomsAboutThePointerAndTheMiddleButtonPans) {
    AddThreeEvents();
    const float y = Frame().trackTop + 20;
    Wheel(X(10), y, 0.005f);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 30);
    Wheel(X(10), y, 1);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 25.5f);
    EXPECT_NEAR(gApp.viewStart, 10 - 25.5f / 3, 0.05f);  // the UI library floors the mouse position
    Wheel(X(10), y, -1);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 30);  // 1.18 x 25.5 is past the project's length

    gApp.viewStart = 5;
    gApp.viewSpan = 10;
    Frames(1);
    const float width = Frame().laneWidth;
    ui_->MoveMouse(X(8), y);
    ui_->SetMouseButton(2, true);
    Frames(1);
    MoveTo(X(8) - 0.1f * width, y);  // past the drag threshold: the view moves by the drag
    MoveTo(X(8) - 0.2f * width, y);
    Release(2);
    EXPECT_NEAR(gApp.viewStart, 7, 0.05f);
    EXPECT_TRUE(UndoStack.empty());
}

// The bottom strip's buttons end at the lanes' right end: draw, view, zoom out, zoom in, fit, each
// 2 x 0.6 font sizes wider than its label, with gaps of 4, 4, 2 and 2.
struct StripButtons {
    float draw, view, zoomOut, zoomIn, fit;  // centres
    float trackWidth;
};

StripButtons LocateStripButtons(const TimelineFrame& frame) {
    const float padding = 0.6f * ImGui::GetFontSize();
    auto width = [&](const char* text) { return 2 * padding + ImGui::CalcTextSize(text).x; };
    const float wFit = width("\uF065");
    const float wZoom = width("\uF00E");
    const float wView = width("Curves+");
    const float wDraw = width("\uF303");
    StripButtons b{};
    const float right = frame.LaneRight();
    b.fit = right - wFit / 2;
    b.zoomIn = right - wFit - 2 - wZoom / 2;
    b.zoomOut = b.zoomIn - wZoom - 2;
    b.view = b.zoomOut - wZoom / 2 - 4 - wView / 2;
    b.draw = b.view - wView / 2 - 4 - wDraw / 2;
    b.trackWidth = frame.laneWidth - (wFit + wView + wDraw + 4 + 4 + 2 * wZoom + 2 + 2) - 6;
    return b;
}

TEST_F(TimelineTest, BottomStripZoomsCyclesTheLanesScrollsAndPostsAudioFocus) {
    gApp.viewStart = 10;
    gApp.viewSpan = 10;
    Frames(1);
    const StripButtons b = LocateStripButtons(Frame());
    const float y = Frame().stripTop + 11;
    Click(b.zoomOut, y);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 14);
    EXPECT_FLOAT_EQ(gApp.viewStart, 8);
    Click(b.zoomIn, y);
    EXPECT_NEAR(gApp.viewSpan, 9.8f, 1e-5f);
    EXPECT_NEAR(gApp.viewStart, 10.1f, 1e-5f);

    EXPECT_EQ(gApp.curveLaneSize, 0);
    Click(b.view, y);
    EXPECT_EQ(gApp.curveLaneSize, 1);
    Frames(1);
    EXPECT_FLOAT_EQ(Frame().curveLaneHeight, 64);
    Click(b.view, y);
    Click(b.view, y);
    EXPECT_EQ(gApp.curveLaneSize, 0);

    // Outside draw mode the fit button leaves the view to the Audio Focus command.
    gApp.pendingCommand.store(0);
    Click(b.fit, y);
    EXPECT_EQ(gApp.pendingCommand.exchange(0), 17);

    // Dragging the scroll bar moves the view by the drag; a click alone does not jump.
    gApp.viewStart = 0;
    gApp.viewSpan = 10;
    Frames(1);
    const float trackY = Frame().stripTop + 9;
    Click(Frame().laneLeft + 0.8f * b.trackWidth, trackY);
    EXPECT_EQ(gApp.viewStart, 0);
    Drag(Frame().laneLeft + 10, trackY, Frame().laneLeft + 10 + 0.25f * b.trackWidth, trackY);
    EXPECT_NEAR(gApp.viewStart, 7.5f, 0.01f);
    // With the whole project in view there is nowhere to scroll.
    gApp.viewStart = 0;
    gApp.viewSpan = 40;
    Frames(1);
    Drag(Frame().laneLeft + 10, trackY, Frame().laneLeft + 200, trackY);
    EXPECT_EQ(gApp.viewStart, 0);
}

TEST_F(TimelineTest, TheDrawButtonEntersDrawModeForOneEventAndGivesTheViewBack) {
    AddThreeEvents();
    const StripButtons b = LocateStripButtons(Frame());
    const float y = Frame().stripTop + 11;
    Click(b.draw, y);
    EXPECT_FALSE(gApp.drawMode);  // nothing selected: disabled
    Click(X(2), EventY());
    Click(b.draw, y);
    EXPECT_FALSE(gApp.drawMode);  // a Spot has no draw mode
    Click(X(12), EventY());
    Click(b.draw, y);
    ASSERT_TRUE(gApp.drawMode);
    EXPECT_EQ(gApp.curveLaneSize, 2);
    EXPECT_NEAR(gApp.viewStart, 11.8f, 1e-4f);
    EXPECT_NEAR(gApp.viewSpan, 4.4f, 1e-4f);
    // In draw mode the fit button shows the drawn event again.
    gApp.viewStart = 0;
    Frames(1);
    Click(LocateStripButtons(Frame()).fit, y);
    EXPECT_NEAR(gApp.viewStart, 11.8f, 1e-4f);
    // A selection of other than one event leaves draw mode and restores the view.
    gApp.selectedEvents = {0, 2};
    Frames(1);
    EXPECT_FALSE(gApp.drawMode);
    EXPECT_EQ(gApp.viewStart, 0);
    EXPECT_EQ(gApp.viewSpan, 30);
    EXPECT_EQ(gApp.curveLaneSize, 0);
}

TEST_F(TimelineTest, AltPaintsTheWeightCurveSmoothsItOnReleaseAndUndoesInOneStep) {
    AddThreeEvents();
    gApp.curveLaneSize = 1;
    Event& contour = gDoc.events[2];  // 12..16 s
    FillCurve(contour.weight, 0.1f);
    contour.weightOffset = 0.2f;
    Click(X(12), EventY());
    ASSERT_EQ(gApp.selectedEvents, (std::set<int>{2}));

    SetModifiers(false, false, true);
    // Painting at 80 % of the lane stores 0.6, which shows at 80 % with the offset.
    Press(X(13), WeightY(0.8f));
    EXPECT_TRUE(gApp.curveStroke.weightStroke);
    MoveTo(X(15), WeightY(0.8f));
    EXPECT_EQ(UndoStack.size(), 1u);
    // The UI library floors the mouse position: within a pixel of the lane's 64.
    for (int i = 70; i <= 185; ++i) EXPECT_NEAR(contour.weight[i], 0.6f, 0.02f) << i;
    Release();
    EXPECT_FALSE(gApp.curveStroke.weightStroke);
    EXPECT_EQ(gApp.curveStroke.strokeCurve, nullptr);
    // The release smoothed only the painted range: the far ends keep their value, the edge of the
    // stroke is eased.
    EXPECT_FLOAT_EQ(contour.weight[0], 0.1f);
    EXPECT_FLOAT_EQ(contour.weight[255], 0.1f);
    EXPECT_NEAR(contour.weight[128], 0.6f, 0.02f);
    EXPECT_GT(contour.weight[62], 0.1f);
    EXPECT_LT(contour.weight[62], 0.55f);
    EXPECT_EQ(UndoStack.size(), 1u);
    SetModifiers(false, false, false);
    Undo();
    EXPECT_FLOAT_EQ(gDoc.events[2].weight[128], 0.1f);
}

TEST_F(TimelineTest, AnUndoDuringAStrokeLeavesTheRestoredCurveAsTheUndoLeftIt) {
    AddThreeEvents();
    gApp.curveLaneSize = 1;
    Click(X(12), EventY());
    // A jagged curve, which the smoothing at a stroke's end would change wherever it ran.
    for (const bool weightLane : {true, false}) {
        SCOPED_TRACE(weightLane ? "weight lane" : "intensity lane");
        float* jagged = weightLane ? gDoc.events[2].weight : gDoc.events[2].intensity;
        for (int i = 0; i < kCurvePoints; ++i) jagged[i] = i % 2 == 0 ? 0.2f : 0.7f;
        const std::vector<float> before(jagged, jagged + kCurvePoints);
        const auto laneY = [&](float share) { return weightLane ? WeightY(share) : IntensityY(share); };
        SetModifiers(false, false, true);
        Press(X(13), laneY(0.8f));
        MoveTo(X(14), laneY(0.8f));
        ASSERT_NE(gApp.curveStroke.strokeCurve, nullptr);
        Undo();  // replaces the events, and with them the curve the stroke painted
        Release();
        SetModifiers(false, false, false);
        EXPECT_FALSE(gApp.curveStroke.weightStroke || gApp.curveStroke.intensityStroke);
        const float* restored = weightLane ? gDoc.events[2].weight : gDoc.events[2].intensity;
        EXPECT_EQ(std::vector<float>(restored, restored + kCurvePoints), before);
        RedoStack.clear();
    }
}

TEST_F(TimelineTest, OnlyAFreeIntensityCurveCanBePainted) {
    AddThreeEvents();
    gApp.curveLaneSize = 1;
    Click(X(6), EventY());  // the Bloom: its intensity is a peak, not a free curve
    const float before = gDoc.events[1].intensity[128];
    SetModifiers(false, false, true);
    Drag(X(5), IntensityY(0.1f), X(7), IntensityY(0.1f));
    EXPECT_FLOAT_EQ(gDoc.events[1].intensity[128], before);
    EXPECT_TRUE(UndoStack.empty());

    Click(X(12), EventY());  // the Contour's intensity is free
    Drag(X(13), IntensityY(0.25f), X(15), IntensityY(0.25f));
    EXPECT_NEAR(gDoc.events[2].intensity[128], 0.25f, 0.02f);
    EXPECT_EQ(UndoStack.size(), 1u);
}

TEST_F(TimelineTest, EveryRulerLabelIsWholeInsideTheLanes) {
    for (float width : {960.0f, 1280.0f, 1913.0f}) {
        ui_.reset();
        ui_.emplace(width, width * 9 / 16, 17.0f);
        for (float span : {30.0f, 7.0f}) {
            gApp.viewStart = gApp.smoothViewStart = 0;
            gApp.viewSpan = gApp.smoothViewSpan = span;
            Frames(2);
            const uint32_t label = PaletteColor(16, 0x82);
            int labelVertices = 0;
            for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
                for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
                    if (v.col != label) continue;
                    ++labelVertices;
                    EXPECT_LE(v.pos.x, Frame().LaneRight() + 0.5f) << "width " << width << " span " << span;
                }
            }
            EXPECT_GT(labelVertices, 0) << "width " << width << " span " << span;
        }
    }
}

TEST_F(TimelineTest, TheRulerScrubsAndItsHandlesStopShortOfEachOther) {
    const float rulerY = Frame().winY + 14;
    Drag(X(3), rulerY, X(5.01f), rulerY);
    EXPECT_FLOAT_EQ(gApp.playhead, 5.0f);
    EXPECT_EQ(gApp.workAreaHandleDrag, 0);

    // The "[" field sets In at the playhead and clears an Out at or before it.
    gApp.workAreaOut = 4;
    Click(Frame().winX + 18, Frame().winY + 14);
    EXPECT_FLOAT_EQ(gApp.workAreaIn, 5);
    EXPECT_EQ(gApp.workAreaOut, -1);
    gApp.playhead = 9;
    Click(Frame().winX + 34, Frame().winY + 14);
    EXPECT_FLOAT_EQ(gApp.workAreaOut, 9);

    // Dragging In past Out stops 0.01 s before it; the playhead stays.
    Drag(X(5), rulerY, X(12), rulerY);
    EXPECT_NEAR(gApp.workAreaIn, 8.99f, 1e-5f);
    EXPECT_FLOAT_EQ(gApp.playhead, 9);
    Drag(X(9), rulerY, X(2), rulerY);
    EXPECT_NEAR(gApp.workAreaOut, 9.0f, 1e-5f);  // the handle within reach was In (at 8.99)
    EXPECT_NEAR(gApp.workAreaIn, 2.0f, 0.05f);  // the UI library floors the mouse position

    // While playing a press on the ruler does not move the playhead.
    gApp.workAreaIn = gApp.workAreaOut = -1;
    gApp.playing = true;
    Frames(1);
    Click(X(20), rulerY);
    EXPECT_NEAR(gApp.playhead, 9, 0.5f);  // the clock runs on, but the press does not move it to 20 s
    gApp.playing = false;
}

TEST_F(TimelineTest, ALayersMutexHeldElsewhereLeavesTheLanesDrawnAndTheLockFree) {
    AddThreeEvents();
    // Only the timeline runs here: the rest of the main window may wait for the layers.
    const UILayout layout = ComputeUILayout(1280, 720, ImGui::GetFontSize(), false, false, 0);
    auto timelineFrame = [&] {
        ui_->Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 720));
            ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
            DrawTimeline(ImGui::GetWindowDrawList(), layout);
            ImGui::End();
        });
    };
    std::mutex gate;
    gate.lock();
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> layers(gDoc.layersMutex);
        std::lock_guard<std::mutex> wait(gate);
    });
    while (gDoc.layersMutex.try_lock()) {
        gDoc.layersMutex.unlock();
        std::this_thread::yield();
    }
    timelineFrame();
    EXPECT_FALSE(Frame().layersLocked);
    EXPECT_EQ(Frame().drawableLayerCount, 0);
    EXPECT_GT(Frame().eventLaneTop, Frame().winY);  // the lanes are laid out all the same
    gate.unlock();
    holder.join();
    timelineFrame();
    EXPECT_TRUE(Frame().layersLocked);
    // The frame let go of it: another thread takes it at once.
    bool taken = false;
    std::thread taker([&] {
        taken = gDoc.layersMutex.try_lock();
        if (taken) gDoc.layersMutex.unlock();
    });
    taker.join();
    EXPECT_TRUE(taken);
}

TEST_F(TimelineTest, TheExpandedLanePacksRowsAndHidesTheCurveLanes) {
    AddThreeEvents();
    AddEventCommand(2.5f, kShapeFill, 0.5f);  // overlaps the Spot
    UndoStack.clear();
    SelectEvent(gApp, -1);
    gApp.eventLaneExpanded = true;
    Frames(1);
    EXPECT_GT(Frame().eventLaneHeight, 100);
    EXPECT_EQ(Frame().curveLaneHeight, 0);
    // Event 3 lies in the second row: a press there picks it, a press in the first row does not.
    const float rowHeight = Frame().eventLaneHeight / 2;
    Click(X(4), Frame().eventLaneTop + 1.5f * rowHeight);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{3}));
    Click(X(11), Frame().eventLaneTop + 1.5f * rowHeight);
    EXPECT_TRUE(gApp.selectedEvents.empty());  // a band that never moved
}

}  // namespace
