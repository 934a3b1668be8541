#include "ui/widgets/input_keys.h"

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
}
