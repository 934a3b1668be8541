// A frame's window messages: a key tapped faster than the frames still reaches the key maps.

#include "ui/window/frame_events.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/ui_commands.h"
#include "ui/widgets/command_keys.h"
#include "ui/window/main_window_fixture.h"

namespace {

SDL_Event Key(SDL_Scancode code, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = code;
    return event;
}
SDL_Event Motion() {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    return event;
}

// Messages already waiting, as they are after a slow frame.
std::function<bool(SDL_Event&)> PollFrom(std::deque<SDL_Event>& queued) {
    return [&queued](SDL_Event& event) {
        if (queued.empty()) return false;
        event = queued.front();
        queued.pop_front();
        return true;
    };
}

// A readable name of a message: "5v" a key down, "5^" up, "m" anything else.
std::string Name(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return "m";
    const std::string key = event.key.keysym.scancode == SDL_SCANCODE_LCTRL ? "C" : SDL_GetScancodeName(event.key.keysym.scancode);
    return key + (event.type == SDL_KEYDOWN ? "v" : "^");
}

// Drains `queued` frame after frame (all of it already waiting, as after a slow frame) and names
// what each frame took.
std::vector<std::string> FramesOf(std::deque<SDL_Event> queued) {
    std::vector<std::string> frames;
    std::optional<SDL_Event> carried;
    while (!queued.empty() || carried) {
        std::string frame;
        EXPECT_FALSE(DrainFrameEvents(PollFrom(queued), [&](const SDL_Event& event) { frame += Name(event) + " "; return false; },
                                      carried));
        frames.push_back(frame);
        if (frames.size() > 10) break;
    }
    return frames;
}

TEST(FrameEventsTest, AReleaseWaitsForTheFrameAfterItsPressAndOrderIsKept) {
    const SDL_Scancode ctrl = SDL_SCANCODE_LCTRL, five = SDL_SCANCODE_5, a = SDL_SCANCODE_A;
    struct Case {
        const char* what;
        std::deque<SDL_Event> queued;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"a shortcut typed at once", {Key(ctrl, true), Key(five, true), Key(five, false), Key(ctrl, false)},
         {"Cv 5v ", "5^ C^ "}},
        {"the same key twice", {Key(five, true), Key(five, false), Key(five, true), Key(five, false)},
         {"5v ", "5^ 5v ", "5^ "}},
        {"other messages keep their place", {Key(five, true), Motion(), Key(a, true), Key(five, false), Motion(), Key(a, false)},
         {"5v m Av ", "5^ m A^ "}},
        {"a release of a key pressed earlier", {Key(a, false), Key(five, true), Motion()}, {"A^ 5v m "}},
        // Ctrl went down a frame earlier and is let go just after the 5 of Ctrl+5 went down.
        {"a modifier let go in the chord's frame", {Key(five, true), Key(ctrl, false), Key(five, false)},
         {"5v ", "C^ 5^ "}},
        {"two keys pressed, then let go", {Key(a, true), Key(five, true), Key(a, false), Key(five, false)},
         {"Av 5v ", "A^ 5^ "}},
    };
    for (const Case& c : cases) EXPECT_EQ(FramesOf(c.queued), c.frames) << c.what;
}

TEST(FrameEventsTest, AQuitStopsTheDrainAndLeavesTheRest) {
    std::deque<SDL_Event> queued = {Motion(), Motion(), Motion()};
    std::optional<SDL_Event> carried;
    int handled = 0;
    EXPECT_TRUE(DrainFrameEvents(PollFrom(queued), [&](const SDL_Event&) { return ++handled == 2; }, carried));
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(queued.size(), 1u);
    EXPECT_FALSE(carried.has_value());
}

class FrameEventsShortcutTest : public MainWindowTest {
protected:
    // Four frames through the window back-end's key table, `arrivals[i]` waiting before frame i
    // drains; the shortcut commands the frames took, in order.
    std::vector<int> CommandsOverFrames(std::vector<std::deque<SDL_Event>> arrivals) {
        std::deque<SDL_Event> queued;
        std::optional<SDL_Event> carried;
        std::vector<int> commands;
        for (std::size_t frame = 0; frame < 4; ++frame) {
            if (frame < arrivals.size()) queued.insert(queued.end(), arrivals[frame].begin(), arrivals[frame].end());
            DrainFrameEvents(PollFrom(queued), [](const SDL_Event& event) { ImGui_ImplSDL2_ProcessEvent(&event); return false; }, carried);
            ui_->Frame([&] {
                if (const int command = MapShortcutToCommand(false, false, false)) commands.push_back(command);
            });
        }
        return commands;
    }
};

// Ctrl+5 typed in full between two frames, through the window back-end's key table, shows the
// Library tab's command in exactly one frame.
TEST_F(FrameEventsShortcutTest, AShortcutTypedBetweenTwoFramesIsTakenOnce) {
    EXPECT_EQ(CommandsOverFrames({{Key(SDL_SCANCODE_LCTRL, true), Key(SDL_SCANCODE_5, true), Key(SDL_SCANCODE_5, false),
                                   Key(SDL_SCANCODE_LCTRL, false)}}),
              std::vector<int>{CommandCode(UICommand::ShowLibrary)});
}

// Ctrl pressed in one frame, and Ctrl+4 finished in the next with Ctrl let go before the 4, as a
// slow frame meets a quick hand: the Mixer is shown and no Fill event is asked for by a bare 4.
TEST_F(FrameEventsShortcutTest, AChordWhoseCtrlCameAFrameEarlierKeepsItsCtrl) {
    EXPECT_EQ(CommandsOverFrames({{Key(SDL_SCANCODE_LCTRL, true)},
                                  {Key(SDL_SCANCODE_4, true), Key(SDL_SCANCODE_LCTRL, false), Key(SDL_SCANCODE_4, false)}}),
              std::vector<int>{CommandCode(UICommand::ShowMixer)});
}

}  // namespace
