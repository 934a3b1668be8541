#include "ui/theme.h"

#include <imgui.h>

#include "app/app_state.h"

// Interim: stores the index only; the palettes come with the theme.
void SetThemePalette(int theme) { gApp.theme = theme; }

// Interim: the library's dark style until the theme lands.
void ApplyThemeStyle() {
    ImGui::StyleColorsDark();
}
