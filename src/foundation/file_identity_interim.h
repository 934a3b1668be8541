#pragma once
// Stand-ins for the file identity registry's calls that the editing commands make: until the
// registry lands no file gets an id and no id resolves.

#include <cstdint>
#include <string>

struct Event;

// One file identity as the registry hands it out: id empty when the file has none.
struct FileRef {
    std::string id;
    std::string path;
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
};

// Interim: returns an empty id ("not available") until the file identity registry lands.
FileRef GetFileId(const std::string& path);

// Interim: returns an empty path ("not available") until the file identity registry lands.
std::string ResolveLayerFileRef(const std::string& id, const std::string& storedPath);

// Interim: kept here until the file identity registry lands with its own.
// Sizes the event's id list to its pinned files and fills empty ids through GetFileId; likewise
// the single pinned file's id.
void ResolvePinnedFileIds(Event& event);
