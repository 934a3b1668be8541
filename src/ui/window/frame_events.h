#pragma once
// The window messages one frame takes.
//
// The UI library reads the keyboard as a table of keys that are down, sampled once per frame. A
// key pressed and released between two frames never shows as down there, and its shortcut is lost:
// it happens when a frame is slow (a loaded machine, a long frame) or input arrives faster than the
// frames. A frame's drain therefore ends before the first release that follows a press in the same
// drain; that release is carried to the next frame, which takes it first, so every message keeps
// its order, every tap is down for at least one frame, and every key held when another went down is
// still down in the frame that sees that press: a Ctrl pressed a frame earlier and let go just
// after the digit of Ctrl+4 no longer leaves a bare 4 (which adds a Fill event) to the frame.

#include <SDL.h>

#include <functional>
#include <optional>

// Takes `carried` (a release the last drain held back), then each message `poll` gives, through
// `handle`, until `poll` has no more, `handle` returns true (the quit), or a release is held back
// into `carried`. Returns true when `handle` asked to quit.
bool DrainFrameEvents(const std::function<bool(SDL_Event&)>& poll, const std::function<bool(const SDL_Event&)>& handle,
                      std::optional<SDL_Event>& carried);
