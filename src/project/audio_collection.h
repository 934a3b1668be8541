#pragma once
// Gathering a project's audio into the "Audio" folder beside the project file when it is saved, so
// the project stays openable when it is copied or the libraries move, and the set of file ids whose
// identities the project stores.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/file_identity.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

// Source path as the project records it -> path to store: "Audio/" and the collected name, or the
// source path itself when its copy failed. Sources missing on disk have no entry.
using CollectedPathMap = std::unordered_map<std::string, std::string>;

// The source paths of one collection, in byte order, with the file id recorded for each.
struct CollectContext {
    std::set<std::string> candidates;
    std::unordered_map<std::string, std::string> ids;
};

// Adds path unless it is empty; a non-empty id replaces the one recorded for the path before.
void AddCollectCandidate(CollectContext& context, const std::string& path, const std::string& id);

// Copies every existing source of the document's layers, alloy sources and pinned files (bounce
// sources included) into projectFolder/Audio under unique names, and registers each copy as a
// known path of its file id. A copy already in place (same content) is not copied again; a file
// of the folder that another source of the project uses is never replaced. The document is only
// read, under its layers mutex.
CollectedPathMap CollectProjectAudio(ProjectDocument& document, const std::string& projectFolder,
                                     FileIdRegistry& registry = GetFileIdRegistry());

// The path to store for path: empty for empty, the map's value when it has one, else path itself.
std::string RemapCollectedPath(const CollectedPathMap& map, const std::string& path);

// Every non-empty id of the layers (and all their alloy sources, whatever the mode), the top-level
// events' pinned files and the banned files, in byte order.
std::set<std::string> CollectReferencedFileIds(const std::vector<Layer>& layers,
                                               const std::vector<Event>& events,
                                               const std::vector<std::string>& bannedFileIds);
