#pragma once
// The project's sources whose file id no longer resolves, for the Library tab's MISSING SOURCES
// section and the count on its tab button.

#include <string>
#include <vector>

#include "foundation/file_identity.h"

struct ProjectDocument;
struct SoundLibrary;

struct MissingSourceRow {
    std::string fileId;    // the id that no longer resolves
    std::string path;      // the last path the project recorded; empty when none
    std::string name;      // the file name of `path`, or "(unknown file)"
    int eventCount = 0;    // distinct events that use the id
    int paletteCount = 0;  // palettes with a row of that id
};

// Every id used by the document's layers (alloy sources included) and events' pinned files (Clip
// file when pinned, Bed members always) that the registry cannot resolve, sorted by name. An id
// the registry has never seen is registered first with its last-known path. UI thread: reads the
// layers and events without the layers mutex, so callers skip it while a busy task runs.
std::vector<MissingSourceRow> CollectMissingSources(const ProjectDocument& document, const SoundLibrary& library,
                                                    FileIdRegistry& registry = GetFileIdRegistry());
