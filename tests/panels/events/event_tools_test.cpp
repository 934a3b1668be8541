// The Events tab's layer rows of an expanded event and the inspector's header row and batch tools,
// clicked on the headless harness: each control changes the layers, the events and the engine,
// with the undo steps of its kind.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "panels/events/event_layer_rows.h"
#include "panels/events/events_tab_fixture.h"
#include "panels/inspector/inspector_batch_tools.h"
#include "project/project_document.h"

namespace {

// The fixture's project; event 0's two layers play "/s/a.wav" and "/s/b.wav", with a voice each,
// and event 0 is expanded.
class EventToolsTest : public EventsTabTest {
protected:
    // Relies on the base SetUp to have put two layers into gDoc.layers; before it, the indexing
    // below would be out of range. Voice i is added for layer i, so a test can compare
    // gDoc.layers[1] with gEngine.voices[1] by the same index. The closing frames draw the
    // expanded rows, whose places the clicks need.
    void SetUp() override {
        EventsTabTest::SetUp();
        const char* files[] = {"/s/a.wav", "/s/b.wav"};
        for (int i = 0; i < 2; ++i) {
            Layer& layer = gDoc.layers[i];
            layer.filepath = files[i];
            layer.name = i == 0 ? "live" : "other";
            layer.duration = 1;
            Voice voice;
            voice.eventIdx = 0;
            voice.layerId = layer.id;
            voice.layerIndex = i;
            gEngine.voices.push_back(voice);
        }
        gApp.expandedEvent = 0;
        Frames(2);
    }

    // Searches the controls noted by the last drawn frame, so a change to the project shows here
    // only after Frames(). Null means that the control was not drawn, which the tests use to check
    // for absence.
    static const LayerRowControlPlace* RowControl(int layer, const char* id) {
        for (const LayerRowControlPlace& place : LastLayerRowControls()) {
            if (place.layer == layer && place.id == id) return &place;
        }
        return nullptr;
    }
    // A function that returns a value cannot use ASSERT, so a missing control is noted as a
    // failure and the point (0, 0) comes back; the test then goes on with a click in the corner.
    ImVec2 RowAt(int layer, const char* id) {
        const LayerRowControlPlace* place = RowControl(layer, id);
        EXPECT_NE(place, nullptr) << id << " of layer " << layer << " not drawn";
        return place ? ImVec2(0.5f * (place->min.x + place->max.x), 0.5f * (place->min.y + place->max.y)) : ImVec2();
    }
    static const InspectorControlPlace* Tool(const char* id) {
        for (const InspectorControlPlace& place : LastInspectorToolControls()) {
            if (place.id == id) return &place;
        }
        return nullptr;
    }
    ImVec2 ToolAt(const char* id) {
        const InspectorControlPlace* place = Tool(id);
        EXPECT_NE(place, nullptr) << id << " not drawn";
        return place ? ImVec2(0.5f * (place->min.x + place->max.x), 0.5f * (place->min.y + place->max.y)) : ImVec2();
    }
    // Sets the selection directly instead of clicking rows. The set is sorted, so the single
    // selected event is the lowest index: {0, 2} gives 0, and an empty set gives -1. The frames
    // let the inspector draw the controls of the new selection.
    void SelectEvents(const std::set<int>& events) {
        gApp.selectedEvents = events;
        gApp.selectedEvent = events.empty() ? -1 : *events.begin();
        Frames(2);
    }
    // Runs the busy task the rows started, here instead of on the worker, and ends it.
    void RunBusyTask() {
        // A failed ASSERT leaves only this helper, not the calling test, so the test's own checks
        // still run afterwards.
        ASSERT_TRUE(gApp.busyTask.busy.load());
        const std::function<void()> task = gApp.busyTask.task;
        ASSERT_TRUE(task);
        task();
        // Nothing in this helper sets the done flag, so the task itself has to do it.
        EXPECT_TRUE(gApp.busyTask.done.load());
        gApp.busyTask.busy.store(false);
        gApp.busyTask.task = nullptr;
        Frames(2);
    }
    static std::size_t Depth() { return UndoStack.size(); }
};

TEST_F(EventToolsTest, HistoryButtonsStartBusyTasksThatWalkTheHistory) {
    // Used only to fill the history; the checks after the clicks index gDoc.layers again, so they
    // hold even if a task replaces the list.
    Layer& layer = gDoc.layers[0];
    for (int i = 0; i < 3; ++i) {
        SoundHistoryEntry entry;
        entry.name = "h" + std::to_string(i);
        entry.filepath = "/s/h" + std::to_string(i) + ".wav";
        layer.soundHistory.push_back(entry);
    }
    Frames();
    // Going back from the live sound lands on the last history entry: of h0, h1 and h2 that is h2,
    // with the cursor at 2. The message and the undo step are already there before the task has
    // run.
    Click(RowAt(0, "bk"));
    EXPECT_STREQ(gApp.busyTask.message, "Switching layer…");
    EXPECT_EQ(Depth(), 1u);
    RunBusyTask();
    EXPECT_EQ(gDoc.layers[0].name, "h2");
    EXPECT_EQ(gDoc.layers[0].historyCursor, 2);

    // h2 is the last entry, so one step forward returns to the live sound with its own name and
    // path, which the first step back must have kept.
    Click(RowAt(0, "fw"));
    RunBusyTask();
    EXPECT_EQ(gDoc.layers[0].name, "live");
    EXPECT_EQ(gDoc.layers[0].filepath, "/s/a.wav");
    EXPECT_EQ(Depth(), 2u);

    // At the newest entry the forward button asks for a new sound instead.
    Click(RowAt(0, "fw"));
    EXPECT_STREQ(gApp.busyTask.message, "Loading next sound…");
    EXPECT_EQ(Depth(), 3u);
    RunBusyTask();
}

TEST_F(EventToolsTest, RowsWaitForTheLayersAndFollowTheKind) {
    // Shows that both controls are there at first, so that the later null checks prove a change.
    ASSERT_NE(RowControl(1, "bk"), nullptr);
    ASSERT_NE(RowControl(1, "up"), nullptr);
    // Another thread holds the layers: no rows in that frame.
    std::atomic<bool> held{false}, release{false};
    // The mutex is recursive, so the test's own thread could simply lock it again; only a lock
    // held by a second thread keeps the drawing out.
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        held.store(true);
        while (!release.load()) std::this_thread::yield();
    });
    while (!held.load()) std::this_thread::yield();
    // This frame has to return while the lock is held. Drawing that waited for the mutex would
    // hang here, because release is set only afterwards.
    Frames();
    EXPECT_TRUE(LastLayerRowControls().empty());
    release.store(true);
    holder.join();
    Frames();
    EXPECT_FALSE(LastLayerRowControls().empty());
    // A Clip's rows and an alloy layer have no history, like or dislike.
    gDoc.layers[1].procMode = kProcAlloy;
    Frames();
    EXPECT_EQ(RowControl(1, "bk"), nullptr);
    EXPECT_EQ(RowControl(1, "dn"), nullptr);
    EXPECT_NE(RowControl(0, "bk"), nullptr);
    // The shape belongs to the event, so this changes layer 0's row too, although that layer is no
    // alloy.
    gDoc.events[0].shape = kShapeClip;
    Frames();
    EXPECT_EQ(RowControl(0, "bk"), nullptr);
    EXPECT_EQ(RowControl(0, "up"), nullptr);
    EXPECT_NE(RowControl(0, "mute"), nullptr);
    EXPECT_NE(RowControl(0, "vol"), nullptr);
}

TEST_F(EventToolsTest, MuteDislikeAndLikeOfARow) {
    Click(RowAt(1, "mute"));
    EXPECT_TRUE(gDoc.layers[1].muted);
    EXPECT_TRUE(gEngine.voices[1].muted);
    EXPECT_EQ(Depth(), 1u);
    Click(RowAt(1, "mute"));
    EXPECT_FALSE(gDoc.layers[1].muted);

    // A dislike bans the layer's file for the project and mutes both the layer and its voice. The
    // like after it takes back all of that and also pins the file to the event.
    Click(RowAt(0, "dn"));
    EXPECT_EQ(gDoc.bannedFiles, std::vector<std::string>{"/s/a.wav"});
    EXPECT_TRUE(gDoc.layers[0].muted);
    EXPECT_TRUE(gEngine.voices[0].muted);
    Click(RowAt(0, "up"));
    EXPECT_TRUE(gDoc.bannedFiles.empty());
    EXPECT_FALSE(gDoc.layers[0].muted);
    EXPECT_EQ(gDoc.events[0].pinnedFiles, std::vector<std::string>{"/s/a.wav"});
    // One step for each click: mute, unmute, dislike and like.
    EXPECT_EQ(Depth(), 4u);
}

TEST_F(EventToolsTest, HeaderRowOfOneEvent) {
    SelectEvents({2});
    const std::size_t start = Depth();
    Click(ToolAt("##shapemute"));
    EXPECT_TRUE(gDoc.events[2].muted);
    Click(ToolAt("##shapemute"));
    EXPECT_FALSE(gDoc.events[2].muted);
    Click(ToolAt("##lock"));
    EXPECT_TRUE(gDoc.events[2].locked);
    EXPECT_EQ(Depth(), start);  // mute and lock take no undo step
    Click(ToolAt("##hero"));
    EXPECT_TRUE(gDoc.events[2].hero);
    EXPECT_EQ(gApp.buildRequest.mode, kUnlockAndBuildAll);
    EXPECT_EQ(Depth(), start + 1);
    // The rebuild button waits for a build of the project.
    gApp.buildRequest = BuildRequest();
    Click(ToolAt("##revise"));
    EXPECT_EQ(gApp.buildRequest.mode, kBuildNone);
    gDoc.built = true;
    Frames();
    Click(ToolAt("##revise"));
    EXPECT_EQ(gApp.buildRequest.mode, kRebuildOneEvent);
    EXPECT_EQ(gApp.buildRequest.eventIndex, 2);
    // The lock click above had locked the event; asking for its rebuild unlocks it.
    EXPECT_FALSE(gDoc.events[2].locked);
    EXPECT_EQ(Depth(), start + 2);
}

TEST_F(EventToolsTest, BatchButtonsActOnTheSelection) {
    // The batch rebuild button is checked further down, and a rebuild needs a built project.
    gDoc.built = true;
    SelectEvents({0, 2});
    struct Case {
        const char* id;
        bool Event::*field;
        bool value;
    };
    // The cases run in this order on the same two events. Mute and hero are switched on and off
    // again, while the lock stays on, so that the rebuild below has a lock to clear.
    const Case cases[] = {
        {"##bmute", &Event::muted, true},
        {"##bmute", &Event::muted, false},
        {"##block", &Event::locked, true},
        {"##bhero", &Event::hero, true},
        {"##bhero", &Event::hero, false},
    };
    std::size_t depth = Depth();
    for (const Case& c : cases) {
        Click(ToolAt(c.id));
        EXPECT_EQ(gDoc.events[0].*c.field, c.value) << c.id;
        EXPECT_EQ(gDoc.events[2].*c.field, c.value) << c.id;
        // One step per click, however many events it changes; unlike in the header row of one
        // event, mute and lock count here too.
        EXPECT_EQ(Depth(), ++depth) << c.id;
    }
    Click(ToolAt("##brevise"));
    EXPECT_EQ(gApp.buildRequest.mode, kBuildEventList);
    EXPECT_EQ(gApp.buildRequest.eventList, (std::vector<int>{0, 2}));
    EXPECT_FALSE(gDoc.events[0].locked);

    // The click puts the focus into the field, the text goes to the focused field, and Enter hands
    // it to both events.
    Click(ToolAt("##batchkw"));
    Type("rain");
    Key(ImGuiKey_Enter);
    EXPECT_STREQ(gDoc.events[0].keywords, "rain");
    EXPECT_STREQ(gDoc.events[2].keywords, "rain");

    // Clips only: the rebuild button stays disabled.
    gDoc.events[1].shape = gDoc.events[4].shape = kShapeClip;
    SelectEvents({1, 4});
    // The project is still built and the old request is cleared, so an empty request afterwards
    // can only come from the selection's kind.
    gApp.buildRequest = BuildRequest();
    Click(ToolAt("##brevise"));
    EXPECT_EQ(gApp.buildRequest.mode, kBuildNone);
}

}  // namespace
