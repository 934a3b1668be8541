// The key maps through the UI library's input, the accelerators and Alt through the window loop's
// look at a message, and the main menu opening, on the headless main window.

#include "ui/widgets/command_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <initializer_list>
#include <set>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/ui_commands.h"
#include "project/project_document.h"
#include "ui/timeline/timeline.h"
#include "ui/widgets/input_keys.h"
#include "ui/window/main_menu.h"
#include "ui/window/main_tabs.h"
#include "ui/window/main_window_fixture.h"

namespace {

// Drives the key handling of the headless main window. The earlier tests write key states straight
// into the UI library's input and draw a frame, where either MapShortcutToCommand returns a
// command code or the main window runs the command itself. The last test hands SDL events to
// HandleMenuKeyEvent instead, which leaves its result in gApp for the next frame to act on. A
// press counts on the change from up to down between two frames, so pressing a key anew needs a
// frame with it released first.
class CommandKeysTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The platform layer keeps keys by scan code; the named keys map there too.
        ImGuiIO& io = ImGui::GetIO();
        // The library finds a named key through this table and reads KeysDown at the index it
        // gives, so the entries must agree with the scan codes that Hold writes: ImGuiKey_Enter
        // leads to KeysDown[SDL_SCANCODE_RETURN]. The base set-up runs first because GetIO needs a
        // current context.
        io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
        io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
        io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
        io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
        io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
        io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
        io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
        io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
        io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
        io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
        io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
        io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
        io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
        io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
        io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
        io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
        io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
        io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
        io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
        io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
        io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
    }

    // Replaces the whole keyboard state rather than adding to it: a key left out of the list is up
    // afterwards. Nothing happens until the next frame starts, when the library compares the new
    // state with the last one.
    static void Hold(std::initializer_list<SDL_Scancode> keys, bool ctrl, bool shift) {
        ImGuiIO& io = ImGui::GetIO();
        for (bool& down : io.KeysDown) down = false;
        for (SDL_Scancode key : keys) io.KeysDown[key] = true;
        // Ctrl is set both as a key and as a modifier, after the list, so the argument wins even
        // if the list names left Ctrl. Shift is set as a modifier alone.
        io.KeysDown[SDL_SCANCODE_LCTRL] = ctrl;
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
    }
    static void ReleaseAll() { Hold({}, false, false); }

    // The command of one frame in which the keys went down.
    int Press(std::initializer_list<SDL_Scancode> keys, bool ctrl, bool shift, bool traceMode) {
        // The released frame ends any hold from the call before. Without it, two table rows in a
        // row that use the same key would look like one long press, and the second would yield no
        // fresh command.
        ReleaseAll();
        ui_->Frame(nullptr);
        Hold(keys, ctrl, shift);
        // No command is 0, so -1 in a failure means that the frame never ran the callback.
        int command = -1;
        ui_->Frame([&] { command = MapShortcutToCommand(traceMode, false, false); });
        return command;
    }
};

TEST_F(CommandKeysTest, BothMapsTurnTheirKeysIntoCommands) {
    // The table is initialised as a plain aggregate, which keeps the arrays behind the key lists
    // alive as long as the table. A constructor taking the list would leave them dangling.
    struct Case {
        std::initializer_list<SDL_Scancode> keys;
        bool ctrl, shift, trace;
        UICommand command;
    };
    // Rows with two keys fix which one wins: Ctrl with C and X gives Cut, and a nudge key beats
    // Space or D. Rows that expect None matter as much, since they show that a modifier or trace
    // mode really blocks a key, as Shift does for X and trace mode for D.
    const Case cases[] = {
        {{SDL_SCANCODE_Z}, true, true, false, UICommand::Redo},
        {{SDL_SCANCODE_Z}, true, false, false, UICommand::Undo},
        {{SDL_SCANCODE_X}, true, false, false, UICommand::Cut},
        {{SDL_SCANCODE_C}, true, false, false, UICommand::Copy},
        {{SDL_SCANCODE_V}, true, false, false, UICommand::Paste},
        {{SDL_SCANCODE_O}, true, false, false, UICommand::OpenProject},
        {{SDL_SCANCODE_N}, true, false, false, UICommand::NewProject},
        {{SDL_SCANCODE_W}, true, false, false, UICommand::CloseProject},
        {{SDL_SCANCODE_F}, true, false, false, UICommand::CtrlF},
        {{SDL_SCANCODE_S}, true, false, false, UICommand::Save},
        {{SDL_SCANCODE_A}, true, false, false, UICommand::SelectAll},
        {{SDL_SCANCODE_G}, true, true, false, UICommand::Ungroup},
        {{SDL_SCANCODE_G}, true, false, false, UICommand::Group},
        {{SDL_SCANCODE_L}, true, false, false, UICommand::ToggleLock},
        {{SDL_SCANCODE_1}, true, false, false, UICommand::ShowEvents},
        {{SDL_SCANCODE_2}, true, true, false, UICommand::ShowProject},
        {{SDL_SCANCODE_7}, true, false, true, UICommand::ShowSettingsTab},
        {{SDL_SCANCODE_C, SDL_SCANCODE_X}, true, false, false, UICommand::Cut},  // priority
        {{SDL_SCANCODE_SPACE}, false, false, false, UICommand::PlayPause},
        {{SDL_SCANCODE_ESCAPE}, false, false, false, UICommand::Escape},
        {{SDL_SCANCODE_D}, false, false, false, UICommand::ToggleDrawMode},
        {{SDL_SCANCODE_P}, false, false, false, UICommand::TogglePanner},
        {{SDL_SCANCODE_T}, false, false, false, UICommand::ZoomIn},
        {{SDL_SCANCODE_R}, false, false, false, UICommand::ZoomOut},
        {{SDL_SCANCODE_A}, false, false, false, UICommand::AudioFocus},
        {{SDL_SCANCODE_S}, false, false, false, UICommand::SaveScene},
        {{SDL_SCANCODE_E}, false, false, false, UICommand::ToggleEventLane},
        {{SDL_SCANCODE_UP}, false, false, false, UICommand::PreviousEvent},
        {{SDL_SCANCODE_DOWN}, false, false, false, UICommand::NextEvent},
        {{SDL_SCANCODE_M}, false, false, false, UICommand::ToggleMute},
        {{SDL_SCANCODE_B}, false, false, false, UICommand::Render},
        {{SDL_SCANCODE_I}, false, false, false, UICommand::SetInPoint},
        {{SDL_SCANCODE_O}, false, false, false, UICommand::SetOutPoint},
        {{SDL_SCANCODE_X}, false, false, false, UICommand::ClearWorkArea},
        {{SDL_SCANCODE_X}, false, true, false, UICommand::None},
        {{SDL_SCANCODE_1}, false, false, false, UICommand::CreateSpot},
        {{SDL_SCANCODE_4}, false, false, false, UICommand::CreateFill},
        {{SDL_SCANCODE_BACKSPACE}, false, false, false, UICommand::Delete},
        {{SDL_SCANCODE_DELETE}, false, false, false, UICommand::Delete},
        {{SDL_SCANCODE_SPACE, SDL_SCANCODE_PERIOD}, false, false, false, UICommand::NudgeForward},
        {{SDL_SCANCODE_D, SDL_SCANCODE_COMMA}, false, false, false, UICommand::NudgeBack},
        {{SDL_SCANCODE_COMMA}, true, false, false, UICommand::None},  // no override with Ctrl
        {{SDL_SCANCODE_K}, false, false, false, UICommand::None},
        // Trace map.
        {{SDL_SCANCODE_A}, true, false, true, UICommand::TraceSelectAll},
        {{SDL_SCANCODE_C}, true, false, true, UICommand::None},
        {{SDL_SCANCODE_EQUALS}, false, false, true, UICommand::TraceAccept},
        {{SDL_SCANCODE_MINUS}, false, false, true, UICommand::TraceReject},
        {{SDL_SCANCODE_SEMICOLON}, false, false, true, UICommand::TraceHandOff},
        {{SDL_SCANCODE_B}, false, false, true, UICommand::Render},
        {{SDL_SCANCODE_D}, false, false, true, UICommand::None},
        {{SDL_SCANCODE_1}, false, false, true, UICommand::None},
        {{SDL_SCANCODE_PERIOD}, false, false, true, UICommand::NudgeForward},
    };
    for (const Case& c : cases) {
        // The message prints just the first key of a row, as its scan code number.
        SCOPED_TRACE(testing::Message() << "expected " << CommandCode(c.command) << " ctrl " << c.ctrl << " shift "
                                        << c.shift << " trace " << c.trace << " key " << *c.keys.begin());
        EXPECT_EQ(Press(c.keys, c.ctrl, c.shift, c.trace), CommandCode(c.command));
    }
}

// Down and Period stand for the repeating keys and D for those that act once per press. The lower
// bound of five leaves room for changes to the repeat delay and rate.
TEST_F(CommandKeysTest, OnlyTheSteppingAndNudgeKeysRepeat) {
    for (SDL_Scancode key : {SDL_SCANCODE_DOWN, SDL_SCANCODE_PERIOD, SDL_SCANCODE_D}) {
        ReleaseAll();
        ui_->Frame(nullptr);
        Hold({key}, false, false);
        int commands = 0;
        for (int frame = 0; frame < 60; ++frame) {  // one second held
            // Adds one for each frame that yields a command, whichever it is; the first frame of
            // the hold counts too.
            ui_->Frame([&] { commands += MapShortcutToCommand(false, false, false) != 0; });
        }
        if (key == SDL_SCANCODE_D) {
            EXPECT_EQ(commands, 1);
        } else {
            EXPECT_GT(commands, 5) << key;
        }
    }
}

// Space gives PlayPause when both flags are false, as the table above shows, so a result of 0 here
// comes from the flag: first the second argument, then the third.
TEST_F(CommandKeysTest, TheMapsAreSilentWhileATextFieldHasTheKeyboardOrABusyTaskRuns) {
    ReleaseAll();
    ui_->Frame(nullptr);
    Hold({SDL_SCANCODE_SPACE}, false, false);
    int command = -1;
    ui_->Frame([&] { command = MapShortcutToCommand(false, true, false); });
    EXPECT_EQ(command, 0);
    ReleaseAll();
    ui_->Frame(nullptr);
    Hold({SDL_SCANCODE_SPACE}, false, false);
    ui_->Frame([&] { command = MapShortcutToCommand(false, false, true); });
    EXPECT_EQ(command, 0);
}

TEST_F(CommandKeysTest, AKeyOfTheMainWindowRunsItsCommandInTheSameFrame) {
    Frames(2);
    gApp.playhead = 2.5f;
    gApp.launcherOpen = false;
    Hold({SDL_SCANCODE_1}, false, false);
    Frames(1);
    // One frame after the key went down the event is already there, so the command was not left
    // for a later frame. The assertion must stop the test here, because the next lines read
    // element 0.
    ASSERT_EQ(gDoc.events.size(), 1u);
    EXPECT_EQ(gDoc.events[0].shape, kShapeSpot);
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 2.5f);
    Frames(1);  // held: no second event
    EXPECT_EQ(gDoc.events.size(), 1u);
    ReleaseAll();
}

// Single keys act while the timeline, the events list or the main window itself has the keyboard.
// After a dialog (whose return releases the input) what was typed for it is dropped and the keys wait
// for a click; in another window they do nothing. Space plays wherever the keyboard is.
TEST_F(CommandKeysTest, SingleKeysActOnlyWhereTheTimelineOrTheListHasTheKeyboard) {
    // The event queue has to exist before SDL_PushEvent and SDL_PeepEvents are used below; the
    // call at the end of the test gives it back.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // With the real timeline drawn there is a window for clickIn to find and give the keyboard to.
    mainWindowPanels.timeline = DrawTimeline;
    gDoc.totalDuration = 30;
    Frames(2);
    // Presses and releases one key and tells whether the event lane or playback changed state. It
    // can therefore judge only keys that switch one of these, here E and Space; for another key,
    // false would prove nothing.
    const auto keyActs = [&](SDL_Scancode key) {
        ReleaseAll();
        Frames(1);
        const bool lane = gApp.eventLaneExpanded;
        const bool playing = gApp.playing;
        Hold({key}, false, false);
        Frames(1);
        ReleaseAll();
        Frames(1);
        return gApp.eventLaneExpanded != lane || gApp.playing != playing;
    };
    // Clicks the centre of the first window found whose name contains the text, giving the move,
    // the press and the release a frame each so that the UI sees three separate states. Returns
    // false when there is no such window.
    const auto clickIn = [&](const char* window) {
        const ImGuiWindow* found = qvtest::FindWindowContaining(window);
        if (found == nullptr) return false;
        ui_->MoveMouse(found->Pos.x + 0.5f * found->Size.x, found->Pos.y + 0.5f * found->Size.y);
        Frames(1);
        ui_->SetMouseButton(0, true);
        Frames(1);
        ui_->SetMouseButton(0, false);
        Frames(1);
        return true;
    };
    EXPECT_TRUE(keyActs(SDL_SCANCODE_E));  // nothing else took the keyboard

    // A key press still waiting in the queue stands for what was typed while a dialog was open.
    SDL_Event typed{};
    typed.type = SDL_KEYDOWN;
    typed.key.keysym.sym = SDLK_b;
    typed.key.keysym.scancode = SDL_SCANCODE_B;
    ASSERT_EQ(SDL_PushEvent(&typed), 1);
    ReleaseHeldInput();  // what a dialog's return calls
    // Without a buffer, peeking just counts the matching events and removes none, so 0 means that
    // the release itself emptied the queue of key presses.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 0);
    EXPECT_FALSE(keyActs(SDL_SCANCODE_E));
    EXPECT_TRUE(keyActs(SDL_SCANCODE_SPACE));
    // keyActs counts a change of this flag as the key acting, so playback started by Space must
    // not run on into the checks of E.
    gApp.playing = false;

    // Child windows are named after their parent, a slash, their own name, an underscore and an
    // id, so this text matches the child without knowing the id.
    ASSERT_TRUE(clickIn("/##timeline_"));
    EXPECT_TRUE(keyActs(SDL_SCANCODE_E));
    // The footer takes the keyboard away from the timeline, and E goes quiet again.
    ASSERT_TRUE(clickIn("/##footer_"));
    EXPECT_FALSE(keyActs(SDL_SCANCODE_E));
    ReleaseAll();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A true result means that the event was used up as an accelerator, a false one that it still goes
// on to the UI.
TEST_F(CommandKeysTest, AcceleratorsActBeforeTheUiAndAltAloneOpensTheMenu) {
    Frames(2);
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_1;
    event.key.keysym.mod = KMOD_LCTRL | KMOD_LSHIFT;
    EXPECT_TRUE(HandleMenuKeyEvent(event));
    EXPECT_EQ(gApp.pendingCommand.load(), CommandCode(UICommand::ShowLauncher));
    gApp.launcherOpen = false;
    // The handler only stores the command; this frame carries it out. Clearing launcherOpen
    // beforehand makes sure that the frame is what sets it.
    Frames(1);
    EXPECT_TRUE(gApp.launcherOpen);

    event.key.keysym.mod = KMOD_LCTRL;  // Ctrl+1 is the UI's own key
    EXPECT_FALSE(HandleMenuKeyEvent(event));
    // Also shows that the frame above took the launcher command out of the pending slot.
    EXPECT_EQ(gApp.pendingCommand.load(), 0);

    SDL_Event alt{};
    alt.type = SDL_KEYDOWN;
    alt.key.keysym.sym = SDLK_LALT;
    // Neither Alt event is used up, yet the handler remembers the press: the request for the menu
    // comes with the release, once it is known that no other key came between.
    EXPECT_FALSE(HandleMenuKeyEvent(alt));
    alt.type = SDL_KEYUP;
    EXPECT_FALSE(HandleMenuKeyEvent(alt));
    EXPECT_TRUE(gApp.titleBar.menuPopupRequested);
    Frames(1);
    EXPECT_FALSE(gApp.titleBar.menuPopupRequested);
    // With these flags the library asks whether any popup is open at any level and ignores the
    // name, so no window needs to be current here.
    EXPECT_TRUE(ImGui::IsPopupOpen("##mainmenu", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));

    // Alt used with another key does not open the menu.
    alt.type = SDL_KEYDOWN;
    // The same press and release as before, with Tab in between, which cancels the request.
    HandleMenuKeyEvent(alt);
    event.key.keysym.sym = SDLK_TAB;
    event.key.keysym.mod = KMOD_LALT;
    HandleMenuKeyEvent(event);
    alt.type = SDL_KEYUP;
    HandleMenuKeyEvent(alt);
    EXPECT_FALSE(gApp.titleBar.menuPopupRequested);
}

}  // namespace
