#pragma once
// The Settings tab: the audio output section, then the workflow switches, the export history kept
// in the print ledger, auto-save, export variations, the demo content restore and the update check.
// Most controls save the preferences at once; the auto-save fields reach the file with the next
// save made elsewhere, and drag fields save once, when released after a change.

#include <imgui.h>

#include "panels/settings/settings_frame.h"
#include "ui/widgets/ui_layout.h"

// Draws the tab at the cursor (the tab panel's top left) for one frame.
void DrawSettingsTab(ImDrawList* drawList, const UILayout& layout);
