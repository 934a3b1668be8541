#pragma once
// How the event and layer codecs treat file paths, the one way their two users differ. The project
// file stores a collected copy by its place in the project folder and joins relative paths to that
// folder; a provenance record names each file where it lay on the machine that wrote it, so it keeps
// every path exactly as held when writing and exactly as stored when reading (both pointers null).

#include <string>
#include <string_view>

#include "foundation/file_relink.h"
#include "project/audio_collection.h"

struct RecordPathRule {
    const CollectedPathMap* collected = nullptr;  // writing: the path to store per source path
    const std::string* baseFolder = nullptr;      // reading: the folder relative paths are joined to
};

// The text to store for a path held in memory.
inline std::string PathToStore(const RecordPathRule& rule, const std::string& path) {
    return rule.collected ? RemapCollectedPath(*rule.collected, path) : path;
}

// The path to hold for a stored text.
inline std::string PathFromStored(const RecordPathRule& rule, std::string_view stored) {
    return rule.baseFolder ? ResolveRelativePath(stored, *rule.baseFolder) : std::string(stored);
}
