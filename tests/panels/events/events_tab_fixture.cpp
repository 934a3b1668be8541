/*
 * Runs the Events tab on a headless UI over a small project held in the program's globals. SetUp
 * fills those globals before the first frame and TearDown resets them, so that no test sees
 * another's state. Mouse and key helpers change the harness's input and then draw frames, because
 * the tab reacts only while it is drawn. The position helpers read what the last frame recorded,
 * so a changed project needs a frame before they are asked. Popup entries are found by moving the
 * mouse over them and comparing ImGui IDs.
 */
#include "panels/events/events_tab_fixture.h"

#include <imgui_internal.h>

#include <cstdlib>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/chain_file.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "ui/window/main_tabs.h"

namespace {

// The group goes into the event's folder field, and an empty one leaves the event ungrouped. Every
// event lasts one second.
Event MakeEvent(int shape, float time, const char* group) {
    Event event;
    event.shape = shape;
    event.time = time;
    event.duration = 1.0f;
    CopyFixedText(event.folder, group);
    return event;
}

// The event is given by its index in gDoc.events, so reordering the list in SetUp would hand the
// layers to another event.
Layer MakeLayer(int eventIndex, float weight) {
    Layer layer;
    layer.eventIdx = eventIndex;
    layer.weight = weight;
    return layer;
}

Scene MakeScene(const char* name, float in, float out) {
    Scene scene;
    CopyFixedText(scene.name, name);
    scene.inTime = in;
    scene.outTime = out;
    return scene;
}

// Null when the last frame drew no row for the event; RowShown reports just that, while Row and
// RowEndZone count it as a failure.
const EventListRowPlace* FindRow(int event) {
    for (const EventListRowPlace& row : LastEventListFrame().rows) {
        if (row.event == event) return &row;
    }
    return nullptr;
}

const EventListHeaderPlace* FindHeader(const std::string& name) {
    for (const EventListHeaderPlace& header : LastEventListFrame().headers) {
        if (header.name == name) return &header;
    }
    return nullptr;
}

ImVec2 Centre(ImVec2 min, ImVec2 max) { return ImVec2(0.5f * (min.x + max.x), 0.5f * (min.y + max.y)); }

}  // namespace

void EventsTabTest::SetUp() {
    // Keeps the old value before it is overwritten. If the variable was not set, the optional
    // stays empty and TearDown removes the variable instead of restoring it.
    if (const char* value = std::getenv(savedProfile_.first)) savedProfile_.second = value;
    setenv(savedProfile_.first, folders_.File("profile").c_str(), 1);
    InitAppState(gApp);
    InitProjectDocument(gDoc);
    InitMixEngine(gEngine);
    ResetThemePalette();
    UndoStack.clear();
    RedoStack.clear();
    ChainList.clear();
    mainWindowPanels = MainWindowPanels();
    mainWindowPanels.eventContextMenu = [this](const char* id) {
        if (ImGui::BeginPopup(id)) {
            menuWasOpen_ = true;
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return false;
    };
    gDoc.totalDuration = 20;
    gDoc.fps = 25;
    gDoc.events = {MakeEvent(kShapeSpot, 4, "Doors"), MakeEvent(kShapeBloom, 1, ""), MakeEvent(kShapeSpot, 2, "Doors"),
                   MakeEvent(kShapeContour, 6, "Steps"), MakeEvent(kShapeFill, 3, "")};
    gDoc.events[3].sceneLink = 1;
    gDoc.events[3].sceneFill = true;
    gDoc.layers = {MakeLayer(0, 0.2f), MakeLayer(0, 0.8f)};
    gDoc.scenes = {MakeScene("Intro", 0, 3.5f), MakeScene("Chase", 5, 8)};
    gApp.linkedGroups = {"Doors"};
    // Created last, so that the very first frame already draws the filled project.
    ui_.emplace(1280, 1000, 17);
    Frames(2);
}

void EventsTabTest::TearDown() {
    // The UI goes first, before the state that its frames draw from is reset.
    ui_.reset();
    InitAppState(gApp);
    InitProjectDocument(gDoc);
    InitMixEngine(gEngine);
    UndoStack.clear();
    RedoStack.clear();
    ChainList.clear();
    // Drops the menu function, which holds a pointer to this fixture and must not outlive it.
    mainWindowPanels = MainWindowPanels();
    if (savedProfile_.second) {
        setenv(savedProfile_.first, savedProfile_.second->c_str(), 1);
    } else {
        unsetenv(savedProfile_.first);
    }
}

void EventsTabTest::Frames(int count) {
    for (int i = 0; i < count; ++i) ui_->FrameTab(DrawEventsTab);
}

void EventsTabTest::MoveTo(ImVec2 at) {
    ui_->MoveMouse(at.x, at.y);
    Frames();
}

// The move has a frame of its own, so the target is already hovered when the button goes down.
void EventsTabTest::Press(ImVec2 at, int button) {
    MoveTo(at);
    ui_->SetMouseButton(button, true);
    Frames();
}

void EventsTabTest::Release(int button) {
    ui_->SetMouseButton(button, false);
    Frames();
}

// The modifier keys stay down through press and release and are let go before the pause, so they
// do not reach into the next action.
void EventsTabTest::Click(ImVec2 at, int button, EventListKeys keys) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = keys.shift;
    io.KeyCtrl = keys.ctrl;
    io.KeyAlt = keys.alt;
    Press(at, button);
    Release(button);
    io.KeyShift = io.KeyCtrl = io.KeyAlt = false;
    // A pause, so that the next click is not taken for the second half of a double click.
    ui_->SetDeltaTime(0.5f);
    Frames();
    ui_->SetDeltaTime(1.0f / 60);
}

// Works because there is no pause: the presses are three frames apart, about 0.05 s at 1/60 s a
// frame.
void EventsTabTest::DoubleClick(ImVec2 at) {
    Press(at);
    Release();
    Press(at);
    Release();
    Frames();
}

void EventsTabTest::Drag(ImVec2 from, ImVec2 to) {
    Press(from);
    for (int step = 1; step <= 6; ++step) {
        const float f = static_cast<float>(step) / 6;
        // The first five steps run 12 px below the straight line and the last lands exactly on the
        // target. From y 100 to 160 the first step is at 122, the fifth at 162 and the sixth at
        // 160. The detour takes even a very short drag past ImGui's default threshold of 6 px.
        MoveTo(ImVec2(from.x + f * (to.x - from.x), from.y + f * (to.y - from.y) + (step < 6 ? 12.0f : 0.0f)));
    }
    Release();
    Frames();
}

void EventsTabTest::Type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    Frames();
}

// Down and up are drawn in separate frames, so the tab sees a press and then a release.
void EventsTabTest::Key(ImGuiKey key) {
    ui_->SetKey(key, true);
    Frames();
    ui_->SetKey(key, false);
    Frames();
}

// Aims at 40% of the width, not the middle: a row from x 0 to 200 is hit at 80.
ImVec2 EventsTabTest::Row(int event) const {
    const EventListRowPlace* row = FindRow(event);
    EXPECT_NE(row, nullptr) << "row of event " << event << " not drawn";
    return row ? ImVec2(row->min.x + 0.4f * (row->max.x - row->min.x), 0.5f * (row->min.y + row->max.y)) : ImVec2();
}

ImVec2 EventsTabTest::RowEndZone(int event) const {
    const EventListRowPlace* row = FindRow(event);
    EXPECT_NE(row, nullptr) << "row of event " << event << " not drawn";
    return row ? ImVec2(row->max.x - 6, 0.5f * (row->min.y + row->max.y)) : ImVec2();
}

bool EventsTabTest::RowShown(int event) const { return FindRow(event) != nullptr; }

ImVec2 EventsTabTest::Header(const std::string& name) const {
    const EventListHeaderPlace* header = FindHeader(name);
    EXPECT_NE(header, nullptr) << "header " << name << " not drawn";
    return header ? ImVec2(header->min.x + 0.6f * (header->max.x - header->min.x), Centre(header->min, header->max).y)
                  : ImVec2();
}

ImVec2 EventsTabTest::HeaderLink(const std::string& name) const {
    const EventListHeaderPlace* header = FindHeader(name);
    EXPECT_NE(header, nullptr) << "header " << name << " not drawn";
    return header ? ImVec2(header->linkX + 5, Centre(header->min, header->max).y) : ImVec2();
}

ImVec2 EventsTabTest::HeaderOptions(const std::string& name) const {
    const EventListHeaderPlace* header = FindHeader(name);
    EXPECT_NE(header, nullptr) << "header " << name << " not drawn";
    return header ? ImVec2(header->max.x - 8, Centre(header->min, header->max).y) : ImVec2();
}

bool EventsTabTest::HeaderShown(const std::string& name) const { return FindHeader(name) != nullptr; }

ImVec2 EventsTabTest::DropZone() const {
    const EventListFrame& frame = LastEventListFrame();
    return Centre(frame.dropZoneMin, frame.dropZoneMax);
}

ImVec2 EventsTabTest::SceneCombo() const {
    const EventListFrame& frame = LastEventListFrame();
    return ImVec2(frame.sceneBarMin.x + 20, 0.5f * (frame.sceneBarMin.y + frame.sceneBarMax.y));
}

ImVec2 EventsTabTest::SceneButton(int k) const {
    const EventListFrame& frame = LastEventListFrame();
    // The bar has a fourth button only while a scene is selected, and the buttons end at the right
    // edge, 22 px each. With the edge at 400, button 0 is hit at 346 without a selection and at
    // 324 with one.
    const int buttons = gApp.selectedScene >= 0 ? 4 : 3;
    const float left = frame.sceneBarMax.x - 22.0f * static_cast<float>(buttons) + 2;
    return ImVec2(left + 22.0f * static_cast<float>(k) + 10, frame.sceneBarMin.y + 10);
}

bool EventsTabTest::ClickPopupItem(const char* label, int pushedId) {
    if (GImGui->OpenPopupStack.empty()) return false;
    // The window is null until the popup has been drawn once, so a popup needs a frame between
    // opening and this call.
    ImGuiWindow* window = GImGui->OpenPopupStack.back().Window;
    if (!window) return false;
    // Rebuilds the ID as ImGui does: PushID(int) hashes the number's bytes with the window's ID as
    // seed, and the label is then hashed with that result.
    const ImGuiID seed = pushedId < 0 ? window->ID : ImHashData(&pushedId, sizeof pushedId, window->ID);
    const ImGuiID id = ImHashStr(label, 0, seed);
    const ImVec2 pos = window->Pos;
    const ImVec2 size = window->Size;
    // Goes down the middle first, then down a second line near the right edge for entries that the
    // middle misses.
    for (const float across : {0.5f, 0.85f}) {
        const float x = pos.x + across * size.x;
        for (float y = pos.y + 2; y < pos.y + size.y; y += 3) {
            MoveTo(ImVec2(x, y));
            // ImGui sets this at the start of a frame from the frame before, so the match can lag
            // one 3 px step behind the mouse. An entry has to be taller than that for the click to
            // land on it.
            if (GImGui->HoveredIdPreviousFrame == id) {
                Click(ImVec2(x, y));
                return true;
            }
        }
    }
    return false;
}

bool EventsTabTest::ClickSceneItem(int scene) {
    // Checked first, because the label is read from gDoc.scenes by this index.
    if (scene < 0 || scene >= static_cast<int>(gDoc.scenes.size())) return false;
    return ClickPopupItem(gDoc.scenes[scene].name, 8000 + scene);
}

void EventsTabTest::ClosePopups() {
    Click(ImVec2(4, 4));
    Frames();
}

std::vector<std::string> EventsTabTest::Folders() const {
    std::vector<std::string> folders;
    for (const Event& event : gDoc.events) folders.emplace_back(FixedTextView(event.folder));
    return folders;
}

// The set is sorted, so the result is ascending whatever the order of the clicks: 4 and then 1
// gives {1, 4}.
std::vector<int> EventsTabTest::Selection() const {
    return std::vector<int>(gApp.selectedEvents.begin(), gApp.selectedEvents.end());
}
