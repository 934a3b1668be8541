#pragma once
// Where the single-event inspector's body and the regions it hands on drew their controls in the
// current (or just rendered) frame, by widget id, in screen units. For tests. UI thread.

#include <imgui.h>

#include <string>
#include <vector>

struct InspectorControlPlace {
    std::string id;
    ImVec2 min;
    ImVec2 max;
};

// Starts the frame's list; the body calls it before it draws.
void ClearInspectorControls();

// Records where a control was drawn.
void NoteInspectorControl(const char* id, ImVec2 min, ImVec2 max);

// The frame's list; empty when the frame drew no body.
const std::vector<InspectorControlPlace>& LastInspectorControls();
