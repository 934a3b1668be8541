#include "ui/theme.h"

#include <imgui.h>

// Interim: the library's dark style until the theme lands.
void ApplyThemeStyle() {
    ImGui::StyleColorsDark();
}
