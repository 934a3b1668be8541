#include "panels/inspector/inspector_metrics.h"

#include <imgui.h>

#include <algorithm>

InspectorMetrics ComputeInspectorMetrics(const UILayout& layout) {
    InspectorMetrics m;
    m.width = layout.panelLeftW;
    m.height = layout.topH;
    m.pad = std::max(0.6f * ImGui::GetFontSize(), 10.0f);
    m.innerWidth = std::max(m.width - 2 * m.pad, 1.0f);
    m.spacing = 0.6f * m.pad;
    m.button = ImGui::GetFrameHeight();
    return m;
}
