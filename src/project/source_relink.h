#pragma once
// Keeps the open project's source paths in step with the file identity registry, and gives pinned
// files the ids they lack.

#include "foundation/file_identity.h"
#include "project/event.h"
#include "project/project_document.h"

// Makes `pinnedFileIds` as long as `pinnedFiles` and fills every empty id (and `pinnedFileId` of a
// set `pinnedFile`) from the file's content. Files that cannot be hashed keep an empty id; the paths
// are never changed.
void ResolvePinnedFileIds(Event& event, FileIdRegistry& registry = GetFileIdRegistry());

// Rewrites every stored source path with an id (layers and their alloy sources, pinned files, banned
// files) to the path the registry finds now. A missing file keeps its stored path. Holds the
// document's layers mutex.
void RelinkLayerSources(ProjectDocument& document, FileIdRegistry& registry = GetFileIdRegistry());
