/*
 * Pulls messages through two callbacks, with one local flag deciding when a release must wait for
 * the next frame.
 */
#include "ui/window/frame_events.h"

bool DrainFrameEvents(const std::function<bool(SDL_Event&)>& poll, const std::function<bool(const SDL_Event&)>& handle,
                      std::optional<SDL_Event>& carried) {
    bool keyWentDown = false;
    // Handled before keyWentDown can be set, so the same release is not held back twice.
    if (carried) {
        const SDL_Event first = *carried;
        carried.reset();
        if (handle(first)) return true;
    }
    SDL_Event event;
    while (poll(event)) {
        if (event.type == SDL_KEYUP && keyWentDown) {
            carried = event;
            return false;
        }
        if (event.type == SDL_KEYDOWN) keyWentDown = true;
        if (handle(event)) return true;
    }
    return false;
}
