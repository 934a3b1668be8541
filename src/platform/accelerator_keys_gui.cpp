/*
 * Matches a key press and its modifiers against a fixed table and returns the code of the command
 * in the matching row.
 */
#include "platform/accelerator_keys_gui.h"

#include "app/state/ui_commands.h"

namespace {

struct Accelerator {
    SDL_Keycode key;
    bool ctrl;
    bool shift;
    UICommand command;
};

// Shift must match as well: Ctrl+Shift+S finds SaveAs, while Ctrl+S finds no row and yields 0. As
// 0 means no match, a command listed here needs a nonzero code.
constexpr Accelerator kAccelerators[] = {
    {SDLK_n, true, false, UICommand::NewProject},
    {SDLK_o, true, false, UICommand::OpenProject},
    {SDLK_s, true, true, UICommand::SaveAs},
    {SDLK_e, true, true, UICommand::ShowExport},
    {SDLK_w, true, false, UICommand::CloseProject},
    {SDLK_1, true, true, UICommand::ShowLauncher},
    {SDLK_COMMA, true, false, UICommand::ShowSettings},
    {SDLK_EQUALS, true, false, UICommand::ZoomIn},
    {SDLK_MINUS, true, false, UICommand::ZoomOut},
    {SDLK_0, true, false, UICommand::ZoomToFit},
    {SDLK_F1, false, false, UICommand::OpenUserGuide},
};

}  // namespace

int AcceleratorCommand(SDL_Keycode key, Uint16 modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    if (alt) return 0;
    for (const Accelerator& entry : kAccelerators) {
        if (entry.key == key && entry.ctrl == ctrl && entry.shift == shift) return CommandCode(entry.command);
    }
    return 0;
}
