#include "ui/window/frame_events.h"

#include <bitset>

bool DrainFrameEvents(const std::function<bool(SDL_Event&)>& poll, const std::function<bool(const SDL_Event&)>& handle,
                      std::optional<SDL_Event>& carried) {
    std::bitset<SDL_NUM_SCANCODES> wentDown;
    if (carried) {
        const SDL_Event first = *carried;
        carried.reset();
        if (handle(first)) return true;
    }
    SDL_Event event;
    while (poll(event)) {
        if (event.type == SDL_KEYUP || event.type == SDL_KEYDOWN) {
            const int code = event.key.keysym.scancode;
            const bool known = code >= 0 && code < SDL_NUM_SCANCODES;
            if (known && event.type == SDL_KEYUP && wentDown.test(code)) {
                carried = event;
                return false;
            }
            if (known && event.type == SDL_KEYDOWN) wentDown.set(code);
        }
        if (handle(event)) return true;
    }
    return false;
}
