#pragma once
// The Trace tab: the PICTURE and MARKERS source cards, the summary of what an import takes, and the
// import row (import button, recipe picker, recipe preview). The window-free half is
// app/frame/trace_tab_model.h. UI thread.

#include <imgui.h>

#include <string>
#include <vector>

#include "app/frame/trace_tab_model.h"
#include "ui/widgets/ui_layout.h"

// What DrawTraceSourceRow needs of the content area.
struct TraceCardGeometry {
    ImDrawList* draw = nullptr;
    ImVec2 origin;  // the content area's top left on screen
    float cardW = 0;
    float cardH = 0;
    float pad = 16;
    float fontSize = 0;
    float frameH = 0;
    float smallFontSize = 0;
};

// Draws one card at horizontal offset x inside the content area.
void DrawTraceSourceRow(const TraceCardGeometry& geometry, float x, const TraceSourceCard& card);

// The whole tab, once per frame while it is the active tab.
void DrawTraceTab(ImDrawList* drawList, const UILayout& layout);

// One button the last frame drew: its id, where, whether it took clicks, and its tooltip (empty when
// it has none).
struct TraceTabButton {
    std::string id;
    ImVec2 min, max;
    bool enabled = false;
    std::string tooltip;
};

// What the last frame of the tab drew, for tests: the cards, the buttons and the summary texts.
struct TraceTabFrame {
    TraceSourceCard picture, markers;
    std::vector<TraceTabButton> buttons;
    std::string summary, summaryDetail;
    std::string recipePreview;  // the picker's preview text
};
const TraceTabFrame& LastTraceTabFrame();
