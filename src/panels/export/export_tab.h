#pragma once
// The Export tab: what an export writes (an AAF session, WAV bounces of four kinds, a wet reverb
// stem), the AAF and WAV options and the Export button that starts the export job. Every option is
// a preference of the application state; only the loudness target is saved at once, the others
// with the next preference save. UI thread.

#include <imgui.h>

#include <string>
#include <vector>

#include "ui/widgets/ui_layout.h"

// Draws the tab over the panel rectangle at the cursor.
void DrawExportTab(ImDrawList* drawList, const UILayout& layout);

// What the last frame of the tab drew, for tests: each widget by its label or id with its enabled
// state and screen rectangle, the tooltip it showed, the channel line and the work-area mark.
struct ExportTabItem {
    std::string id;
    bool enabled = false;
    ImVec2 min, max;
};
struct ExportTabFrame {
    std::vector<ExportTabItem> items;
    std::string tooltip;       // the tooltip shown this frame; empty for none
    std::string channelLine;   // the "Channels: ..." text; empty when not shown
    std::string buttonLabel;   // the Export button's text after the icon
    bool workAreaMark = false;
};
const ExportTabFrame& LastExportTabFrame();
