#pragma once
// Layer objects of the project file ("results"), their alloy source objects and the "fileRefs"
// list: writers with every conditional key, and readers with their defaults, clamps, legacy keys
// and path resolution.

#include <set>
#include <string>
#include <string_view>

#include "foundation/file_identity.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "project/audio_collection.h"
#include "project/layer.h"
#include "project/record_path_rule.h"

// Writes the members of one layer into an object the caller has opened (and closes). The layer id
// and the run-time fields are not written; audio paths are stored through collectMap.
void WriteProjectLayerJson(JsonWriter& writer, const Layer& layer, const CollectedPathMap& collectMap);

// Writes key, then the source as an object with its braces.
void WriteProjectLayerSourceJson(JsonWriter& writer, const CollectedPathMap& collectMap,
                                 std::string_view key, const LayerSource& source);

// Writes key as the "fileRefs" array of idSet (paths stored through collectMap); nothing at all for
// an empty set.
void WriteProjectFileRefsJson(JsonWriter& writer, std::string_view key, const std::set<std::string>& idSet,
                              const CollectedPathMap& collectMap,
                              FileIdRegistry& registry = GetFileIdRegistry());

// Fills a default-constructed layer (which keeps its fresh id) from one stored object; relative paths
// are resolved against projectFolder. Times and lengths are clamped to kMaxProjectSeconds, the bus
// index to the bus table and fill chunks to what a render records.
void ParseProjectLayerJson(Layer& layer, const JsonValue& value, const std::string& projectFolder,
                           FileIdRegistry& registry = GetFileIdRegistry());

// Fills one alloy source from a stored object (anything else leaves it unchanged). A source without
// a stored id takes the id of its file's content, or none when the file cannot be read.
void ParseProjectLayerSourceJson(const std::string& projectFolder, const JsonValue& value, LayerSource& source,
                                 FileIdRegistry& registry = GetFileIdRegistry());

// The codec behind both: the project file's reader and writer, and the provenance records', which
// differ only in how they treat paths (see project/record_path_rule.h).
void WriteLayerJsonMembers(JsonWriter& writer, const Layer& layer, const RecordPathRule& paths);
void WriteLayerSourceJsonMember(JsonWriter& writer, const RecordPathRule& paths, std::string_view key,
                                const LayerSource& source);
void ParseLayerJsonMembers(Layer& layer, const JsonValue& value, const RecordPathRule& paths,
                           FileIdRegistry& registry = GetFileIdRegistry());
void ParseLayerSourceJsonWith(const RecordPathRule& paths, const JsonValue& value, LayerSource& source,
                              FileIdRegistry& registry = GetFileIdRegistry());
