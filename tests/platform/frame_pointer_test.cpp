// Pointer events that pile up between two frames reach the frames one button change at a time, each
// at the position where it happened.
#include <gtest/gtest.h>

#include "platform/window_chrome_gui.h"

namespace {

SDL_Event PointerMotion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event PointerButton(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event PointerLeave() {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_LEAVE;
    return event;
}

struct SeenPointer {
    bool inside;
    float x, y;
    bool left, right;
};

void ExpectFrame(const SeenPointer& expected) {
    const FramePointer seen = TakeFramePointer();
    EXPECT_EQ(seen.inside, expected.inside);
    EXPECT_EQ(seen.x, expected.x);
    EXPECT_EQ(seen.y, expected.y);
    EXPECT_EQ(seen.down[0], expected.left);
    EXPECT_EQ(seen.down[1], expected.right);
}

TEST(FramePointer, EachButtonChangeGetsAFrameAtItsOwnPosition) {
    ReleaseHeldPointer();
    // A double click and a right press, all before one frame, then the pointer leaves.
    EXPECT_TRUE(HandlePointerEvent(PointerMotion(5, 6)));
    EXPECT_TRUE(HandlePointerEvent(PointerButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 11)));
    EXPECT_TRUE(HandlePointerEvent(PointerMotion(30, 31)));
    EXPECT_TRUE(HandlePointerEvent(PointerButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 40, 41)));
    EXPECT_TRUE(HandlePointerEvent(PointerButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 40, 41)));
    EXPECT_TRUE(HandlePointerEvent(PointerButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 42, 43)));
    EXPECT_TRUE(HandlePointerEvent(PointerButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 50, 51)));
    EXPECT_FALSE(HandlePointerEvent(PointerButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 50, 51)));
    EXPECT_TRUE(HandlePointerEvent(PointerMotion(60, 61)));
    EXPECT_TRUE(HandlePointerEvent(PointerLeave()));
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_FALSE(HandlePointerEvent(key));

    EXPECT_TRUE(PointerEventsPending());
    ExpectFrame({true, 10, 11, true, false});
    ExpectFrame({true, 40, 41, false, false});
    ExpectFrame({true, 40, 41, true, false});
    ExpectFrame({true, 42, 43, false, false});
    ExpectFrame({true, 50, 51, false, true});
    EXPECT_TRUE(PointerEventsPending());
    ExpectFrame({false, 60, 61, false, true});
    EXPECT_FALSE(PointerEventsPending());
    // With nothing queued a frame sees what the last one saw.
    ExpectFrame({false, 60, 61, false, true});

    // Letting go drops what waits and the held buttons.
    HandlePointerEvent(PointerButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 2));
    ReleaseHeldPointer();
    EXPECT_FALSE(PointerEventsPending());
    ExpectFrame({false, 60, 61, false, false});
}

}  // namespace
