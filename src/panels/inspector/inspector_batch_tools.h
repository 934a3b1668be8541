#pragma once
// The inspector's batch tools, shown while two or more events are selected: every control acts on
// all selected events at once (app/edit/batch_event_commands.h). UI thread, inside the inspector's
// scrolling child.

#include <vector>

#include "panels/inspector/inspector_controls.h"
#include "panels/inspector/inspector_metrics.h"

void DrawInspectorBatchTools(const InspectorMetrics& metrics);

// Where the header row and the batch tools drew their controls in the current (or just rendered)
// frame, by widget id, in screen units. The inspector empties the list at the start of each frame
// and notes each control after drawing it. For tests.
void ClearInspectorToolControls();
void NoteInspectorTool(const char* id);
const std::vector<InspectorControlPlace>& LastInspectorToolControls();
