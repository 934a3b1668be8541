#pragma once
// Keeping a Bed event's layers in line with its member files.

struct ProjectDocument;

// Brings the Bed event's layers in line with its pinned files; true when anything changed.
// False at once for an invalid index or an event that is not a Bed.
bool SyncBedLayers(ProjectDocument& document, int eventIndex);
