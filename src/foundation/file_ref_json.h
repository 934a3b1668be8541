#pragma once
// The stored form of file identities: "fileRefs" arrays of {"id", "hash", "size", "contentHash",
// "path"} objects, every member a JSON string, "hash" and "contentHash" as 16 lower-case hex digits,
// "size" in decimal and "path" as foundation/stored_path.h writes paths. Ids keep their form (16 hex
// digits); "contentHash" is written only when known, and readers that do not know it skip it.

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/file_identity.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"

// One stored item. A "hash", "size" or "contentHash" that is missing, not a string or not a number in
// its base reads as 0 (so a size written as a JSON number matches any size); "path" is taken as stored.
FileRef ReadStoredFileRef(const JsonValue& item);

// Registers every item of a "fileRefs" array that has an id; the others are skipped. A relative path
// is made absolute against `baseFolder` when one is given. Returns the number of items registered.
int RegisterStoredFileRefs(const JsonValue& fileRefs, const std::string& baseFolder = {},
                           FileIdRegistry& registry = GetFileIdRegistry());

// Writes the member `key` as an array with one object per id, in ascending byte order (nothing at
// all for an empty set): the id as
// given (not its alias target), "hash", "size" and "contentHash" when known, then "path" (empty when
// the registry does not know the id). `mapPath`, when set, turns the registry's path into the path to store.
void WriteFileRefsJson(JsonWriter& writer, std::string_view key, const std::set<std::string>& ids,
                       const std::function<std::string(const std::string& path)>& mapPath = nullptr,
                       FileIdRegistry& registry = GetFileIdRegistry());
