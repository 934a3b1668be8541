#pragma once
// The Events tab: the inspector at the left half of the tab panel and the event list at the right,
// with its heading, the scene bar and the scrolling rows of every event, grouped by group name and
// ordered by time. Rows and group headers collect their clicks while they are drawn; the click acts
// after the last row.

#include <imgui.h>

#include <string>
#include <vector>

#include "ui/widgets/ui_layout.h"

// Draws the tab at the cursor (the tab panel's top left) for one frame.
void DrawEventsTab(ImDrawList* drawList, const UILayout& layout);

// Where the last frame put the list's parts, in screen units, for tests and measurements.
struct EventListRowPlace {
    int event = -1;
    ImVec2 min;
    ImVec2 max;
};
struct EventListHeaderPlace {
    std::string name;
    ImVec2 min;
    ImVec2 max;
    float linkX = 0;                            // left of the link mark; -1 while the name is edited
};
struct EventListFrame {
    ImVec2 sceneBarMin;                         // the scene bar's line
    ImVec2 sceneBarMax;
    std::vector<EventListRowPlace> rows;        // drawn rows, top to bottom
    std::vector<EventListHeaderPlace> headers;  // group headers
    ImVec2 dropZoneMin;
    ImVec2 dropZoneMax;
    ImVec2 listMin;                             // the scrolling part's visible rectangle
    ImVec2 listMax;
    int culledRows = 0;                         // rows whose space was kept without drawing them
};
const EventListFrame& LastEventListFrame();
