// The Events list keeps its time order and blocks until the events edit generation moves: every
// edit that adds or removes events, moves one in time or files it under another group must raise it,
// or the list would show a stale order.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/edit/block_edits.h"
#include "app/edit/chain_commands.h"
#include "app/edit/event_commands.h"
#include "app/edit/event_lane_edits.h"
#include "app/edit/scene_group_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "command_fixture.h"
#include "project/chain_file.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

class EventsEditGenerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        qvtest::BuildCommandDocument();
    }
    void TearDown() override { ResetDocumentGlobals(); }
};

TEST_F(EventsEditGenerationTest, EveryEditOfTheListTimesOrGroupsRaisesIt) {
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"add", [] { AddEvent(gDoc, 2.0f, 0, 0.3f); }},
        {"delete", [] { DeleteEvent(gDoc, 0); }},
        {"move", [] { MoveEventsInTime(gDoc, gEngine, std::set<int>{0}, 0.5f); }},
        {"trim a clip's head", [] { TrimClipEdge(gDoc, 0, 1, 0.9f, 60.0f, 0.0f); }},
        {"scene background", [] { AddSceneFill(gDoc, 0); }},
        {"scene rename", [] { RenameScene(gDoc, 0, "Opening"); }},
        {"ungroup", [] { UngroupSelectedEvents(); }},
        {"chain", [] {
             Chain chain;
             chain.events.resize(2);
             chain.events[1].relTime = 1.0f;
             InstantiateChain(gDoc, gApp, chain, 3.0f);
         }},
        {"undo", [] {
             PushUndoSnapshot();
             Undo();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = gDoc.eventsEditGeneration.load();
        c.edit();
        EXPECT_GT(gDoc.eventsEditGeneration.load(), before);
    }
}

}  // namespace
