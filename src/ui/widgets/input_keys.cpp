#include "ui/widgets/input_keys.h"

#include <SDL.h>
#include <imgui_internal.h>

#include "platform/window_chrome_gui.h"

bool KeyPressedWithRepeat(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, true);
}

void ReleaseHeldInput() {
    ImGui::ClearActiveID();
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown) down = false;
    ReleaseHeldPointer();
    io.ClearInputKeys();
    // What was typed while a dialog was coming up or open is still queued for our window: it was
    // meant for the dialog, and as single-key commands it would build events and set In and Out.
    // No window keeps the keyboard either, so those keys wait for a click.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    ImGui::FocusWindow(nullptr);
}
