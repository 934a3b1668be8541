/*
 * Keeps the places of the controls noted in one frame, stamped with ImGui's frame number so that a
 * list left from an earlier frame reads as empty.
 */
#include "panels/inspector/inspector_controls.h"

namespace {

std::vector<InspectorControlPlace> notedControls;
int notedFrame = -1;

}  // namespace

void ClearInspectorControls() {
    notedControls.clear();
    notedFrame = ImGui::GetFrameCount();
}

void NoteInspectorControl(const char* id, ImVec2 min, ImVec2 max) { notedControls.push_back({id, min, max}); }

const std::vector<InspectorControlPlace>& LastInspectorControls() {
    static const std::vector<InspectorControlPlace> none;
    return notedFrame == ImGui::GetFrameCount() ? notedControls : none;
}
