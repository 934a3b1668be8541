#pragma once
// The inspector's batch tools, shown while two or more events are selected: every control acts on
// all selected events at once (app/edit/batch_event_commands.h). UI thread, inside the inspector's
// scrolling child.

#include "panels/inspector/inspector_metrics.h"

void DrawInspectorBatchTools(const InspectorMetrics& metrics);
