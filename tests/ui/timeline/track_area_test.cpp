// The track area of a built project in the main window: its rows, headers and block waveforms read
// back from the timeline's draw list, and its block gestures driven with the mouse through the UI
// library's input record (selection, audition, rubber band, a Clip's fades and edges).

#include "ui/timeline/track_area.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/engine/clip_layers.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/track_area_layout.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/waveform_overview.h"
#include "foundation/fixed_text.h"
#include "library/generate/clip_layer.h"
#include "project/project_document.h"
#include "project/track_packing.h"
#include "support/sound_file.h"
#include "support/wav_fixture.h"
#include "ui/timeline/timeline.h"
#include "ui/timeline/timeline_frame.h"
#include "ui/widgets/ui_layout.h"
#include "ui/window/main_tabs.h"
#include "ui/window/main_window_fixture.h"

namespace {

constexpr uint32_t kBandWhite = IM_COL32(255, 255, 255, 100);

class TrackAreaTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        mainWindowPanels.timeline = DrawTimeline;
        UndoStack.clear();
        RedoStack.clear();
        ClearVoices();
        gDoc.totalDuration = 30;
        gDoc.fps = 25;
        Frames(2);
    }
    void TearDown() override {
        SetModifiers(false, false, false);
        ClearVoices();
        gEngine.isolatedVoice.store(-1);
        gEngine.playing.store(false);
        UndoStack.clear();
        RedoStack.clear();
        ClearWaveformOverviews();
        MainWindowTest::TearDown();
    }
    static void ClearVoices() {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gEngine.voices.clear();
        gEngine.attackTimes.clear();
        gEngine.releaseTimes.clear();
        gEngine.voiceCount.store(0);
        gEngine.voicesReady.store(false);
    }

    int AddEvent(int shape, float time, float duration) {
        Event event;
        event.shape = shape;
        event.time = time;
        event.duration = duration;
        gDoc.events.push_back(event);
        return static_cast<int>(gDoc.events.size()) - 1;
    }
    void AddLayer(int event, float start, float duration, float weight = 0.5f) {
        Layer layer;
        layer.eventIdx = event;
        layer.startTime = start;
        layer.duration = duration;
        layer.weight = weight;
        gDoc.layers.push_back(layer);
    }
    // Packs the layers, marks the project built and gives every layer a voice with a flat overview.
    void Publish() {
        RepackAllTracks(gDoc);
        CountBusTracksUsed(gDoc.trackLayout, gDoc.layers);
        gDoc.built = true;
        {
            std::lock_guard<std::mutex> lock(gEngine.mutex);
            gEngine.voices.clear();
            for (int i = 0; i < static_cast<int>(gDoc.layers.size()); ++i) {
                Voice voice;
                voice.layerIndex = i;
                voice.layerId = gDoc.layers[i].id;
                voice.eventIdx = gDoc.layers[i].eventIdx;
                for (float& peak : voice.peakOverview) peak = 0.5f;
                gEngine.voices.push_back(voice);
                gEngine.attackTimes.push_back(0.01f);
                gEngine.releaseTimes.push_back(0.05f);
            }
            gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
        }
        gEngine.voicesReady.store(true);
        gEngine.voiceMapGeneration.fetch_add(1);
        Frames(1);
    }
    // The view shows pixelsPerSecond from time 0.
    void SetScale(float pixelsPerSecond) {
        gApp.viewStart = 0;
        gApp.viewSpan = Frame().laneWidth / pixelsPerSecond;
        Frames(1);
    }

    const TimelineFrame& Frame() const { return LastTimelineFrame(); }
    const TrackAreaRows& Rows() const { return LastTrackAreaRows(); }
    float X(float t) const { return TimeToTimelineX(Frame(), t); }
    // Top of layer i's row, in the project's layout.
    float RowTop(int i) const {
        const Layer& layer = gDoc.layers[i];
        const int bus = ResolveEventBus(gDoc.trackLayout, gDoc.events[layer.eventIdx]);
        return Frame().trackTop + 2 + Rows().busTop[bus] + (Rows().rowH + 1) * static_cast<float>(layer.groupTrack);
    }
    float RowMiddle(int i) const { return RowTop(i) + Rows().rowH / 2; }

    // Vertices of the timeline's draw list in a colour inside a rectangle.
    static int CountVertices(uint32_t colour, float x0, float y0, float x1, float y1) {
        ImGuiWindow* window = qvtest::FindWindowContaining("##timeline");
        if (window == nullptr) return -1;
        int count = 0;
        for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
            if (v.col == colour && v.pos.x >= x0 && v.pos.x <= x1 && v.pos.y >= y0 && v.pos.y <= y1) ++count;
        }
        return count;
    }
    int BandVerticesOfLayer(int i) const {
        return CountVertices(kBandWhite, Frame().laneLeft - 1, RowTop(i) - 1, Frame().LaneRight() + 1,
                             RowTop(i) + Rows().rowH + 1);
    }

    static void SetModifiers(bool shift, bool ctrl, bool alt) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeyCtrl = ctrl;
        io.KeyAlt = alt;
    }
};

TEST_F(TrackAreaTest, RowsHeadersAndWaveformsOfABuiltProject) {
    const int spot = AddEvent(kShapeSpot, 2, 1);
    const int bloom = AddEvent(kShapeBloom, 6, 4);
    AddLayer(spot, 2, 1);
    AddLayer(spot, 2.5f, 1);   // overlaps: a second row
    AddLayer(bloom, 4, 25);    // far wider than the lanes
    Publish();
    SetScale(100);

    // Rows: the tracks of the shown busses share the height, 64 pixels at most.
    int tracks = 0;
    for (int b = 0; b < gDoc.trackLayout.busCount; ++b) tracks += gDoc.trackLayout.buses[b].tracksUsed;
    ASSERT_GE(tracks, 2);
    const float v = static_cast<float>(tracks);
    EXPECT_FLOAT_EQ(Rows().rowH, std::max(2.0f, std::floor(std::min(64.0f, (Frame().trackHeight - 4 - v) / v))));
    EXPECT_NE(RowTop(0), RowTop(1));

    // A block 100 pixels wide gets 33 points (32 quads of the band); one wider than the lanes 200.
    EXPECT_EQ(BandVerticesOfLayer(0), 4 * 32);
    EXPECT_EQ(BandVerticesOfLayer(2), 4 * 199);
    // Its background in the bus's weight colour.
    EXPECT_GT(CountVertices(ColorWithAlpha(WeightColor(0.5f), 230), X(2) - 1, RowTop(0) - 1, X(3) + 1,
                            RowTop(0) + Rows().rowH + 1),
              0);

    // A muted event's block draws its band at alpha 25; a layer without a row is not drawn.
    gDoc.events[spot].muted = true;
    gDoc.layers[2].groupTrack = -1;
    Frames(1);
    EXPECT_EQ(BandVerticesOfLayer(0), 0);
    EXPECT_EQ(CountVertices(IM_COL32(255, 255, 255, 25), X(2) - 1, RowTop(0) - 1, X(3) + 1, RowTop(0) + Rows().rowH + 1),
              4 * 32);
    EXPECT_EQ(CountVertices(kBandWhite, Frame().laneLeft, Frame().trackTop, Frame().LaneRight(),
                            Frame().trackTop + Frame().trackHeight),
              0);
}

TEST_F(TrackAreaTest, BusHeadersStayWithinTheirRowsAtTheSmallestWindow) {
    ui_.reset();
    ui_.emplace(960.0f, 540.0f, 17.0f);
    // Two busses: one with a single row, one with many, so that the rows are lower than a header.
    const int spot = AddEvent(kShapeSpot, 2, 1);
    const int fill = AddEvent(kShapeFill, 1, 8);
    gDoc.events[fill].groupOverride = gDoc.trackLayout.buses[1].busId;
    gDoc.events[spot].groupOverride = gDoc.trackLayout.buses[0].busId;
    AddLayer(spot, 2, 1);
    for (int i = 0; i < 14; ++i) AddLayer(fill, 1 + 0.1f * static_cast<float>(i), 6);
    Publish();
    Frames(2);
    const int first = ResolveEventBus(gDoc.trackLayout, gDoc.events[spot]);
    const int second = ResolveEventBus(gDoc.trackLayout, gDoc.events[fill]);
    ASSERT_NE(first, second);
    ASSERT_EQ(gDoc.trackLayout.buses[first].tracksUsed, 1);
    ASSERT_LT(Rows().rowH, ImGui::GetFontSize());  // a header of a line's height would not fit
    const uint32_t fill60 = ColorWithAlpha(GetTrackPaletteColor(gDoc.trackLayout.buses[first].colorIdx), 60);
    const float top = Frame().trackTop + 2 + Rows().busTop[first];
    const float nextTop = Frame().trackTop + 2 + Rows().busTop[second];
    ASSERT_GT(nextTop, top);
    EXPECT_GT(CountVertices(fill60, 0, top - 1, 960, nextTop), 0);
    EXPECT_EQ(CountVertices(fill60, 0, nextTop, 960, nextTop + 40), 0) << "the first header runs into the second";
}

TEST_F(TrackAreaTest, AHeaderClickHidesItsBusAndAnotherShowsItAgain) {
    const int spot = AddEvent(kShapeSpot, 2, 1);
    const int other = AddEvent(kShapeSpot, 6, 2);
    const int bus = ResolveEventBus(gDoc.trackLayout, gDoc.events[spot]);
    const int otherBus = (bus + 1) % gDoc.trackLayout.busCount;
    gDoc.events[other].groupOverride = gDoc.trackLayout.buses[otherBus].busId;
    for (int k = 0; k < 3; ++k) AddLayer(spot, 2, 1);   // three rows
    for (int k = 0; k < 4; ++k) AddLayer(other, 6, 2);  // four rows
    Publish();
    ASSERT_EQ(ResolveEventBus(gDoc.trackLayout, gDoc.events[other]), otherBus);
    const float rowH = Rows().rowH;
    const float headerY = Frame().trackTop + 2 + Rows().busTop[bus] + 3;
    Click(Frame().winX + 20, headerY);
    EXPECT_FALSE(gApp.busVisible[bus]);
    Frames(1);  // the release toggled it after this frame's rows
    // The other bus takes the height, less the hidden bus's header line.
    EXPECT_GT(Rows().rowH, rowH);
    // Only the shown bus's four blocks are drawn.
    const int perBlock = 4 * (std::clamp(static_cast<int>(std::ceil(X(8)) - std::floor(X(6))) / 3, 2, 200) - 1);
    EXPECT_EQ(BandVerticesOfLayer(3), perBlock);
    EXPECT_EQ(CountVertices(kBandWhite, Frame().laneLeft, Frame().trackTop, Frame().LaneRight(),
                            Frame().trackTop + Frame().trackHeight),
              4 * perBlock);
    Click(Frame().winX + 20, Frame().trackTop + 2 + Rows().busTop[bus] + 3);
    EXPECT_TRUE(gApp.busVisible[bus]);
    Frames(1);
    EXPECT_FLOAT_EQ(Rows().rowH, rowH);
}

TEST_F(TrackAreaTest, ClicksSelectCtrlClicksAuditionAndABandSelectsTouchedBlocks) {
    const int a = AddEvent(kShapeSpot, 2, 1);
    const int b = AddEvent(kShapeSpot, 8, 1);
    AddLayer(a, 2, 1);
    AddLayer(b, 8, 1);
    Publish();
    SetScale(50);

    Click(X(2.5f), RowMiddle(0));
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{a}));
    EXPECT_EQ(gApp.selectedEvent, a);

    // Ctrl+click plays the block's layer alone; a second one ends the audition, not playback.
    SetModifiers(false, true, false);
    Click(X(8.5f), RowMiddle(1));
    EXPECT_EQ(gApp.auditionLayer, 1);
    EXPECT_EQ(gEngine.isolatedVoice.load(), 1);
    EXPECT_TRUE(gApp.playing);
    EXPECT_TRUE(gEngine.playing.load());
    EXPECT_FLOAT_EQ(gApp.playhead, 8);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{b}));
    EXPECT_EQ(gApp.expandedEvent, b);
    Click(X(8.5f), RowMiddle(1));
    EXPECT_EQ(gApp.auditionLayer, -1);
    EXPECT_EQ(gApp.lastAuditionLayer, 1);
    EXPECT_EQ(gEngine.isolatedVoice.load(), -1);
    EXPECT_TRUE(gApp.playing);
    // An audition ends when playback stops.
    Click(X(8.5f), RowMiddle(1));
    EXPECT_EQ(gApp.auditionLayer, 1);
    gApp.playing = false;
    Frames(1);
    EXPECT_EQ(gApp.auditionLayer, -1);
    EXPECT_EQ(gEngine.isolatedVoice.load(), -1);
    SetModifiers(false, false, false);

    // A band from empty space that only touches the second block's left edge selects its event.
    const float y0 = RowTop(1) + 1;
    Press(X(5), y0);
    EXPECT_TRUE(gApp.bandSelection.bandSelecting);
    EXPECT_TRUE(gApp.bandSelection.bandInTracks);
    MoveTo(X(6.5f), y0 + 2);
    MoveTo(std::ceil(X(8)), y0 + 2);
    Release();
    EXPECT_FALSE(gApp.bandSelection.bandSelecting);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{b}));
    EXPECT_EQ(gApp.activeTab, static_cast<int>(MainTab::Events));
    // A click on empty track space clears the selection.
    Click(X(20), y0);
    EXPECT_TRUE(gApp.selectedEvents.empty());
    EXPECT_EQ(gApp.selectedEvent, -1);
}

class ClipBlockTest : public TrackAreaTest {
protected:
    // A Clip of a 4 s file at 2 s, built and rendered, seen at 100 pixels per second.
    void SetUp() override {
        TrackAreaTest::SetUp();
        path_ = folders_.File("clip.wav");
        ASSERT_TRUE(qvtest::WriteTestWav(path_, 4.0, 48000, 1));
        const int clip = AddEvent(kShapeClip, 2, 4);
        CopyFixedText(gDoc.events[clip].pinnedFile, path_);
        gDoc.events[clip].clipSourceDuration = 4;
        ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
        RefreshAfterEventEdit(clip);
        gDoc.built = true;
        gEngine.voicesReady.store(true);
        gEngine.voiceMapGeneration.fetch_add(1);
        ASSERT_NE(FindWaveformOverview(path_), nullptr);
        Frames(1);
        SetScale(100);
        ASSERT_GT(Rows().rowH, 10);
    }
    Layer& L() { return gDoc.layers[0]; }
    Event& E() { return gDoc.events[0]; }
    float Upper() const { return RowTop(0) + 2; }
    float Lower() const { return RowTop(0) + Rows().rowH - 2; }

    std::string path_;
};

TEST_F(ClipBlockTest, AFadeDragStopsAtFortyFivePercentAndRebuildsOnceOnRelease) {
    const int id = L().id;
    ASSERT_LT(L().fadeIn * 100, 14);  // a short fade: grabbed in the block's upper corner
    Press(X(2) + 5, Upper());
    EXPECT_EQ(gApp.clipFadeLayer, 0);
    EXPECT_EQ(gApp.clipFadeEdge, 1);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0}));
    MoveTo(X(3), Upper());
    EXPECT_NEAR(L().fadeIn, 1.0f, 0.02f);
    MoveTo(X(5.5f), Upper());
    EXPECT_FLOAT_EQ(L().fadeIn, 0.45f * 4);
    EXPECT_FLOAT_EQ(E().clipFadeIn, 0.45f * 4);
    EXPECT_EQ(L().id, id);  // not rebuilt during the drag
    Release();
    EXPECT_EQ(gApp.clipFadeLayer, -1);
    EXPECT_NE(L().id, id);  // rebuilt on release ...
    const int rebuilt = L().id;
    EXPECT_FLOAT_EQ(L().fadeIn, 0.45f * 4);
    Frames(2);
    EXPECT_EQ(L().id, rebuilt);  // ... once
    EXPECT_EQ(UndoStack.size(), 1u);

    // The fade-out, now from its corner too.
    Press(X(6) - 5, Upper());
    EXPECT_EQ(gApp.clipFadeEdge, 2);
    MoveTo(X(1), Upper());
    EXPECT_FLOAT_EQ(L().fadeOut, 0.45f * 4);
    Release();
}

TEST_F(ClipBlockTest, TrimsStayWithinTheSourceAndKeepTheSyncPoint) {
    // The tail, grabbed low at the right edge: shorter, then past the source's end, then back.
    Press(X(6) - 2, Lower());
    EXPECT_EQ(gApp.clipTrimLayer, 0);
    EXPECT_EQ(gApp.clipTrimEdge, 2);
    MoveTo(X(4), Lower());
    EXPECT_NEAR(L().duration, 2, 0.02f);
    MoveTo(X(9), Lower());
    EXPECT_NEAR(L().duration, 4, 1e-3f);  // the source ends there
    MoveTo(X(5), Lower());
    const int id = L().id;
    Release();
    EXPECT_NE(L().id, id);
    EXPECT_NEAR(E().duration, 3, 0.02f);
    EXPECT_NEAR(L().duration, 3, 0.02f);

    // The head: it never leaves the source's start; inside it start and offset move together and
    // the sync point (1.5 s in) stays over the same moment of the source.
    E().syncOffset = 1.5f;
    E().time = 3.5f;
    const float syncInSource = E().clipSourceOffset + E().syncOffset;
    Press(X(2) + 2, Lower());
    EXPECT_EQ(gApp.clipTrimEdge, 1);
    MoveTo(X(0.5f), Lower());
    EXPECT_FLOAT_EQ(L().startTime, 2);
    EXPECT_FLOAT_EQ(L().sourceOffset, 0);
    MoveTo(X(3), Lower());
    EXPECT_NEAR(L().startTime, 3, 0.02f);
    EXPECT_NEAR(L().sourceOffset, 1, 0.02f);
    EXPECT_NEAR(E().clipSourceOffset + E().syncOffset, syncInSource, 1e-4f);
    EXPECT_NEAR(E().time, 3.5f, 1e-4f);
    Release();
    EXPECT_NEAR(L().startTime, 3, 0.02f);
    EXPECT_NEAR(L().sourceOffset, 1, 0.02f);
}

// A Clip shows its file's shape at the row's height whatever the file's level: a bounce of a quiet
// mix (-29 dBFS) is no flat bar.
TEST_F(ClipBlockTest, AQuietFileShowsItsWaveformAsTallAsALoudOne) {
    const auto bandHeight = [this] {
        ImGuiWindow* window = qvtest::FindWindowContaining("##timeline");
        float top = 1e9f, bottom = -1e9f;
        for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
            if (v.col != kBandWhite || v.pos.y < RowTop(0) - 1 || v.pos.y > RowTop(0) + Rows().rowH + 1) continue;
            top = std::min(top, v.pos.y);
            bottom = std::max(bottom, v.pos.y);
        }
        return bottom - top;
    };
    const float loud = bandHeight();
    EXPECT_GT(loud, 0.6f * Rows().rowH);

    const std::string quiet = folders_.File("bounce.wav");
    qvtest::SoundFileShape shape;
    shape.frames = 4 * 48000;
    ASSERT_TRUE(qvtest::WriteSoundFile(quiet, shape, [](std::int64_t i, int) {
        return 0.0355f * static_cast<float>(std::sin(6.283185307 * 220.0 * static_cast<double>(i) / 48000));
    }));
    CopyFixedText(E().pinnedFile, quiet);
    ASSERT_TRUE(RebuildClipLayer(gDoc, 0));
    RefreshAfterEventEdit(0);
    gEngine.voiceMapGeneration.fetch_add(1);
    Frames(1);
    EXPECT_NEAR(bandHeight(), loud, 2.0f);
}

TEST_F(ClipBlockTest, ANarrowClipOffersNoHandles) {
    SetScale(2);  // 8 pixels wide
    Press(X(2) + 1, Upper());
    EXPECT_EQ(gApp.clipFadeLayer, -1);
    EXPECT_EQ(gApp.clipTrimLayer, -1);
    Release();
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0}));
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(ClipBlockTest, WithoutTheLayersLockOnlyHeadersDrawAndADragWaits) {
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
    timelineFrame();
    ui_->MoveMouse(X(2) + 5, Upper());
    ui_->SetMouseButton(0, true);
    timelineFrame();
    ASSERT_EQ(gApp.clipFadeLayer, 0);
    ui_->MoveMouse(X(3), Upper());
    timelineFrame();
    const float fade = L().fadeIn;
    const int id = L().id;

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
    ui_->MoveMouse(X(4), Upper());
    timelineFrame();
    EXPECT_GT(Rows().rowH, 0);  // the headers are laid out
    EXPECT_EQ(CountVertices(kBandWhite, Frame().laneLeft, Frame().trackTop, Frame().LaneRight(),
                            Frame().trackTop + Frame().trackHeight),
              0);  // no block
    EXPECT_FLOAT_EQ(L().fadeIn, fade);
    ui_->SetMouseButton(0, false);
    timelineFrame();
    EXPECT_EQ(gApp.clipFadeLayer, 0);  // the release waits for the lock
    EXPECT_EQ(L().id, id);
    gate.unlock();
    holder.join();
    timelineFrame();
    EXPECT_EQ(gApp.clipFadeLayer, -1);
    EXPECT_NE(L().id, id);
}

}  // namespace
