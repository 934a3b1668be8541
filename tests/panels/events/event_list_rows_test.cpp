// The Events tab's list rows driven with the mouse: the blocks and their order, selection by click
// with each modifier, the right-end zone and right click, dragging rows into and out of groups, and
// the weight marks of the layer figures.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "panels/events/events_tab_fixture.h"
#include "project/project_document.h"

namespace {

std::vector<int> DrawnOrder() {
    std::vector<int> order;
    for (const EventListRowPlace& row : LastEventListFrame().rows) order.push_back(row.event);
    return order;
}

std::vector<std::string> DrawnHeaders() {
    std::vector<std::string> names;
    for (const EventListHeaderPlace& header : LastEventListFrame().headers) names.push_back(header.name);
    return names;
}

TEST_F(EventsTabTest, RowsComeInBlocksOrderedByTheirEarliestEventWithHeadersForNamedGroups) {
    EXPECT_EQ(DrawnOrder(), (std::vector<int>{1, 4, 2, 0, 3}));
    EXPECT_EQ(DrawnHeaders(), (std::vector<std::string>{"Doors", "Steps"}));
    EXPECT_EQ(gApp.eventListCache.order, (std::vector<int>{1, 2, 4, 0, 3}));
    // Rows lie top to bottom with the headers between the blocks.
    const EventListFrame& frame = LastEventListFrame();
    for (std::size_t k = 1; k < frame.rows.size(); ++k) EXPECT_GT(frame.rows[k].min.y, frame.rows[k - 1].max.y);
    EXPECT_GT(frame.headers[0].min.y, frame.rows[1].max.y);
    EXPECT_LT(frame.headers[0].max.y, frame.rows[2].min.y);
    EXPECT_GT(frame.dropZoneMin.y, frame.rows.back().max.y);

    // A group whose earliest event is earlier than every ungrouped one comes first.
    gDoc.events[2].time = 0.5f;
    gDoc.eventsEditGeneration.fetch_add(1);
    Frames();
    EXPECT_EQ(DrawnHeaders()[0], "Doors");
    EXPECT_EQ(DrawnOrder(), (std::vector<int>{2, 0, 1, 4, 3}));
}

struct ClickCase {
    const char* what;
    std::vector<int> before;  // selection before the click
    int primaryBefore;
    EventListKeys keys;
    int button;
    bool endZone;
    int row;
    std::vector<int> after;
    int primaryAfter;
    int expandedAfter;
    bool menuOpens;
};

TEST_F(EventsTabTest, ClicksOnRowsLeaveTheSelectionEachModifierGives) {
    const EventListKeys none{};
    const EventListKeys shift{true, false, false};
    const EventListKeys ctrl{false, true, false};
    const EventListKeys alt{false, false, true};
    const ClickCase cases[] = {
        {"plain click, ungrouped", {}, -1, none, 0, false, 1, {1}, 1, -1, false},
        {"plain click, linked group joins", {}, -1, none, 0, false, 0, {0, 2}, 2, -1, false},
        {"Alt leaves the group out", {}, -1, alt, 0, false, 0, {0}, 0, -1, false},
        {"Shift spans the time order", {1}, 1, shift, 0, false, 0, {0, 1, 2, 4}, 1, -1, false},
        {"Shift without a primary picks", {}, -1, shift, 0, false, 4, {4}, 4, -1, false},
        {"Ctrl adds", {1}, 1, ctrl, 0, false, 3, {1, 3}, 3, -1, false},
        {"Ctrl removes", {1, 3}, 3, ctrl, 0, false, 1, {3}, 1, -1, false},
        {"the only selected row opens its layers", {0}, 0, none, 0, false, 0, {0}, 0, 0, false},
        {"one of several selected is picked", {1, 4}, 4, none, 0, false, 1, {1}, 1, -1, false},
        {"right-end zone picks an unselected row", {1}, 1, none, 0, true, 3, {3}, 3, -1, true},
        {"right-end zone keeps a selected row's selection", {1, 4}, 1, none, 0, true, 4, {1, 4}, 1, -1, true},
        {"right click picks with the group", {}, -1, none, 1, false, 2, {0, 2}, 2, -1, true},
        {"right click with Alt picks alone", {}, -1, alt, 1, false, 2, {2}, 2, -1, true},
        {"right click keeps a selection it is in", {1, 4}, 1, none, 1, false, 4, {1, 4}, 1, -1, true},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.what);
        gApp.selectedEvents = std::set<int>(c.before.begin(), c.before.end());
        gApp.selectedEvent = c.primaryBefore;
        gApp.expandedEvent = -1;
        gApp.selectionChanged = false;
        menuWasOpen_ = false;
        Frames();
        Click(c.endZone ? RowEndZone(c.row) : Row(c.row), c.button, c.keys);
        EXPECT_EQ(Selection(), c.after);
        EXPECT_EQ(gApp.selectedEvent, c.primaryAfter);
        EXPECT_EQ(gApp.expandedEvent, c.expandedAfter);
        EXPECT_EQ(menuWasOpen_, c.menuOpens);
        EXPECT_TRUE(UndoStack.empty());
    }
    // A second click on the only selected row closes its layer rows again.
    Click(Row(0));
    EXPECT_EQ(gApp.expandedEvent, -1);
}

TEST_F(EventsTabTest, ALeftClickEndsTheAuditionAndDrawModeFollowsTheSelection) {
    gApp.auditionLayer = 1;
    gEngine.isolatedVoice.store(3);
    gApp.drawMode = true;
    gApp.drawModeViewSaved = true;
    gApp.drawModeSavedView = {2.0f, 12.0f, 1};
    gDoc.events[1].duration = 2;
    Click(Row(1));  // a Bloom: the view follows it
    EXPECT_EQ(gApp.auditionLayer, -1);
    EXPECT_EQ(gApp.lastAuditionLayer, 1);
    EXPECT_EQ(gEngine.isolatedVoice.load(), -1);
    EXPECT_FLOAT_EQ(gApp.drawModeExtent[0], 1);
    EXPECT_FLOAT_EQ(gApp.drawModeExtent[1], 3);
    EXPECT_FLOAT_EQ(gApp.viewStart, 0.9f);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 2.2f);
    Click(Row(4));  // a Fill beside it keeps draw mode
    EXPECT_TRUE(gApp.drawMode);
    Click(Row(2), 0, {false, false, true});  // a Spot ends it and gives the saved view back
    EXPECT_FALSE(gApp.drawMode);
    EXPECT_FALSE(gApp.drawModeViewSaved);
    EXPECT_FLOAT_EQ(gApp.viewStart, 2);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 12);
    EXPECT_EQ(gApp.curveLaneSize, 1);
}

TEST_F(EventsTabTest, DraggingRowsOntoAHeaderOrTheDropZoneRefilesTheSelectionInOneUndoStep) {
    // An unselected row is picked first: here alone, since it has no group.
    Drag(Row(1), Header("Steps"));
    EXPECT_EQ(Folders(), (std::vector<std::string>{"Doors", "Steps", "Doors", "Steps", ""}));
    EXPECT_EQ(Selection(), (std::vector<int>{1}));
    EXPECT_EQ(UndoStack.size(), 1u);

    // A selected row carries the whole selection; the emptied group's header goes.
    gApp.selectedEvents = {1, 3, 4};
    gApp.selectedEvent = 1;
    Frames();
    Drag(Row(3), DropZone());
    EXPECT_EQ(Folders(), (std::vector<std::string>{"Doors", "", "Doors", "", ""}));
    EXPECT_EQ(UndoStack.size(), 2u);
    EXPECT_FALSE(HeaderShown("Steps"));

    // An unselected row of a linked group brings its group along.
    gApp.selectedEvents.clear();
    gApp.selectedEvent = -1;
    Frames();
    Drag(Row(0), DropZone());
    EXPECT_EQ(Folders(), (std::vector<std::string>{"", "", "", "", ""}));
    EXPECT_EQ(UndoStack.size(), 3u);
    Undo();
    EXPECT_EQ(Folders(), (std::vector<std::string>{"Doors", "", "Doors", "", ""}));
}

TEST_F(EventsTabTest, WeightMarksFollowTheLayersAndAreRebuiltOnlyWhenTheirKeysChange) {
    const EventListCache& cache = gApp.eventListCache;
    ASSERT_EQ(cache.sampleCount.size(), 5u);
    EXPECT_EQ(cache.layerCount[0], 2);
    EXPECT_EQ(cache.sampleCount[0], 2);
    const int rebuilds = cache.rebuilds;
    Frames(3);
    EXPECT_EQ(cache.rebuilds, rebuilds) << "an unchanged frame rebuilt the layer figures";
    // Muting a layer counts once the edit generation moves.
    gDoc.layers[1].muted = true;
    Frames();
    EXPECT_EQ(cache.sampleCount[0], 2);
    gDoc.layersEditGeneration.fetch_add(1);
    Frames();
    EXPECT_EQ(cache.sampleCount[0], 1);
    EXPECT_EQ(cache.layerCount[0], 2);
    EXPECT_EQ(cache.rebuilds, rebuilds + 1);
}

TEST_F(EventsTabTest, ASelectionMadeElsewhereUnfoldsItsGroupAndScrollsItsRowIntoView) {
    // Enough events to scroll: 40 ungrouped before the groups.
    for (int k = 0; k < 40; ++k) {
        Event event;
        event.time = 0.01f * static_cast<float>(k);
        gDoc.events.push_back(event);
    }
    gApp.collapsedGroups = {"Steps"};
    Frames();
    EXPECT_FALSE(RowShown(3));
    EXPECT_GT(LastEventListFrame().culledRows, 0);
    gApp.selectedEvents = {3};
    gApp.selectedEvent = 3;
    gApp.selectionChanged = true;
    Frames(3);
    EXPECT_FALSE(gApp.selectionChanged);
    EXPECT_EQ(gApp.collapsedGroups.count("Steps"), 0u);
    ASSERT_TRUE(RowShown(3));
    const EventListFrame& frame = LastEventListFrame();
    EXPECT_EQ(frame.rows.back().event, 3);
    EXPECT_GE(frame.rows.back().min.y, frame.listMin.y);
    EXPECT_LE(frame.rows.back().max.y, frame.listMax.y);
}

TEST_F(EventsTabTest, AnEmptyListShowsOnlyItsDropZoneAndBadIndicesAreSkipped) {
    gDoc.events.clear();
    gDoc.layers.clear();
    gApp.selectedEvents = {7, -2};
    gApp.selectedEvent = 7;
    gApp.expandedEvent = 9;
    Frames(2);
    EXPECT_TRUE(LastEventListFrame().rows.empty());
    EXPECT_TRUE(LastEventListFrame().headers.empty());
    EXPECT_GT(LastEventListFrame().dropZoneMax.y, LastEventListFrame().dropZoneMin.y);
    Drag(ImVec2(DropZone().x, DropZone().y - 5), DropZone());
    EXPECT_TRUE(UndoStack.empty());
}

// The atlas corners of the glyphs drawn inside a row, left to right as drawn: what the row says.
std::vector<std::pair<float, float>> RowGlyphs(int event) {
    std::vector<std::pair<float, float>> glyphs;
    const EventListRowPlace* row = nullptr;
    for (const EventListRowPlace& place : LastEventListFrame().rows) {
        if (place.event == event) row = &place;
    }
    const ImGuiWindow* list = qvtest::FindWindowContaining("##evscroll");
    if (!row || !list) return glyphs;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImDrawList* draw = list->DrawList;
    for (int v = 0; v + 3 < draw->VtxBuffer.Size; ++v) {
        const ImDrawVert& a = draw->VtxBuffer[v];
        const ImDrawVert& c = draw->VtxBuffer[v + 2];
        const bool glyph = (a.uv.x != white.x || a.uv.y != white.y) && a.pos.x < c.pos.x && a.pos.y < c.pos.y &&
                           a.uv.x < c.uv.x && a.uv.y < c.uv.y;
        if (!glyph || a.pos.y < row->min.y || c.pos.y > row->max.y) continue;
        glyphs.emplace_back(a.uv.x, a.uv.y);
        v += 3;
    }
    return glyphs;
}

// A row whose event changed says what a fresh row of the changed event says: each change of what a
// row writes (its words, its kind when it has no words, its time, the picture rate, the start
// timecode) is drawn in the next frame, not the text kept from before.
TEST_F(EventsTabTest, ARowSaysWhatItsEventNowIs) {
    struct Case {
        const char* what;
        std::function<void(Event&)> change;
        std::function<void()> changeDocument;
    };
    const std::vector<Case> cases = {
        {"kind", [](Event& e) { e.shape = kShapeFill; }, nullptr},  // named by its kind while it has no words
        {"words", [](Event& e) { CopyFixedText(e.keywords, "glass breaks"); }, nullptr},
        {"time", [](Event& e) { e.time = 1.48f; }, nullptr},
        {"picture rate", nullptr, [] { gDoc.fps = 30; }},
        {"start timecode", nullptr, [] { gDoc.startTC = 3600; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frames();
        const std::vector<std::pair<float, float>> before = RowGlyphs(1);
        ASSERT_FALSE(before.empty());
        if (c.change) c.change(gDoc.events[1]);
        if (c.changeDocument) c.changeDocument();
        // A new event just like it, whose row the list has never drawn.
        gDoc.events.push_back(gDoc.events[1]);
        const int fresh = static_cast<int>(gDoc.events.size()) - 1;
        gDoc.eventsEditGeneration.fetch_add(1);
        Frames();
        const std::vector<std::pair<float, float>> changed = RowGlyphs(1);
        EXPECT_NE(changed, before);
        EXPECT_EQ(changed, RowGlyphs(fresh));
        gDoc.events.pop_back();
        gDoc.eventsEditGeneration.fetch_add(1);
    }
}

// A long list with folded groups and an unfolded event, scrolled from top to bottom: each event's
// row keeps one place in the list whichever frame draws it, the rows follow one another without a
// gap, every row of an unfolded group is drawn in some frame, and each frame's drawn and passed-over
// rows add up to all of them.
TEST_F(EventsTabTest, ScrollingALongListDrawsEveryRowInItsOnePlace) {
    for (int k = 0; k < 300; ++k) {
        Event event;
        event.time = 10.0f + 0.1f * static_cast<float>(k);
        if (k % 3 != 0) CopyFixedText(event.folder, ("Block " + std::to_string(k / 12)).c_str());
        gDoc.events.push_back(event);
    }
    gDoc.eventsEditGeneration.fetch_add(1);
    gApp.collapsedGroups = {"Block 3", "Steps"};
    gApp.expandedEvent = 0;  // two layers
    Frames(2);
    int total = 0;
    for (const EventListGroup& group : gApp.eventListGroups.groups) {
        if (group.name.empty() || gApp.collapsedGroups.count(group.name) == 0) {
            total += static_cast<int>(group.members.size());
        }
    }
    ImGuiWindow* list = qvtest::FindWindowContaining("##evscroll");
    ASSERT_NE(list, nullptr);
    std::vector<float> place(gDoc.events.size(), -1.0f);
    std::vector<int> seenOrder;
    struct Seen {
        float scroll;
        std::vector<int> drawn;
    };
    std::vector<Seen> frames;
    float rowH = 0;
    for (int step = 0; step < 400; ++step) {
        const float scroll = list->Scroll.y;
        const EventListFrame& frame = LastEventListFrame();
        EXPECT_EQ(frame.culledRows + static_cast<int>(frame.rows.size()), total) << "at " << scroll;
        frames.push_back({scroll, {}});
        for (const EventListRowPlace& row : frame.rows) {
            const float at = row.min.y - frame.listMin.y + scroll;
            rowH = row.max.y - row.min.y;
            frames.back().drawn.push_back(row.event);
            float& kept = place[static_cast<std::size_t>(row.event)];
            if (kept < 0) {
                kept = at;
                seenOrder.push_back(row.event);
            } else {
                EXPECT_NEAR(kept, at, 0.01f) << "event " << row.event << " at " << scroll;
            }
        }
        if (scroll >= list->ScrollMax.y) break;
        ImGui::SetScrollY(list, scroll + 0.6f * list->Size.y);
        Frames(2);
    }
    // Every row that lies in view in a frame was drawn in it.
    for (const Seen& seen : frames) {
        for (int event : seenOrder) {
            const float at = place[static_cast<std::size_t>(event)];
            if (at + rowH <= seen.scroll || at >= seen.scroll + list->Size.y) continue;
            EXPECT_NE(std::find(seen.drawn.begin(), seen.drawn.end(), event), seen.drawn.end())
                << "event " << event << " in view at " << seen.scroll;
        }
    }
    EXPECT_EQ(static_cast<int>(seenOrder.size()), total);
    for (std::size_t k = 1; k < seenOrder.size(); ++k) {
        EXPECT_GT(place[static_cast<std::size_t>(seenOrder[k])], place[static_cast<std::size_t>(seenOrder[k - 1])]);
    }
}

}  // namespace
