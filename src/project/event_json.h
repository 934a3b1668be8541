#pragma once
// Event objects of the project file: the writer with every conditional key, and the reader with
// its defaults, clamps, legacy keys and path resolution.

#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "project/audio_collection.h"
#include "project/event.h"
#include "project/record_path_rule.h"

// Writes the members of one event into an object the caller has opened (and closes). Audio paths
// are stored through collectMap.
void WriteProjectEventJson(JsonWriter& writer, const Event& event, const CollectedPathMap& collectMap);

// Fills a default-constructed event from one stored object. Relative paths are resolved against
// projectFolder; legacyBeforeV2 marks files before format version 2; a user shape index at or past
// userShapeCount reads as none. Pinned files without an id get one from their content. Times and
// lengths are clamped to kMaxProjectSeconds and sceneLink to -1 or more (see ClampEventSceneLinks).
void ParseProjectEventJson(Event& event, const JsonValue& value, const std::string& projectFolder,
                           bool legacyBeforeV2, int userShapeCount,
                           FileIdRegistry& registry = GetFileIdRegistry());

// Unlinks events (bounce sources included) whose sceneLink names no scene of sceneCount. The scenes
// are read apart from the events, so the project reader calls this once both are in.
void ClampEventSceneLinks(std::vector<Event>& events, int sceneCount);

// The codec behind both: the project file's reader and writer, and the provenance records', which
// differ only in how they treat paths (see project/record_path_rule.h).
void WriteEventJsonMembers(JsonWriter& writer, const Event& event, const RecordPathRule& paths);
void ParseEventJsonMembers(Event& event, const JsonValue& value, const RecordPathRule& paths, bool legacyBeforeV2,
                           int userShapeCount, FileIdRegistry& registry = GetFileIdRegistry());
