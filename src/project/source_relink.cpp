/*
 * Finds project source files again after they have moved, going by file ids instead of paths.
 * ResolvePinnedFileIds hashes pinned files to get their ids from the registry; RelinkLayerSources
 * asks the registry where each id's file is now and rewrites the stored path. Entries without an
 * id are passed over, so a pin needs its id while its file can still be read at the stored path.
 */
#include "project/source_relink.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"

namespace {

std::string PinnedFileIdOf(const std::string& path, FileIdRegistry& registry) {
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    // A file that cannot be hashed yields an empty id, which leaves the entry open for another
    // attempt on the next call.
    if (!QuickFileHash(path, hash, size)) return {};
    return GetOrCreateFileId(path, hash, size, registry).id;
}

// The registry's present path for `id` when it differs from `storedPath`; empty when nothing changes.
// A stored path with a file there is never replaced, whatever the id's content.
std::string MovedPath(const std::string& id, std::string_view storedPath, FileIdRegistry& registry) {
    if (id.empty() || IsRegularFilePath(std::string(storedPath))) return {};
    std::string found = ResolveFileIdPath(id, registry);
    return found == storedPath ? std::string() : found;
}

void RelinkSource(std::string& path, const std::string& id, FileIdRegistry& registry) {
    std::string moved = MovedPath(id, path, registry);
    if (!moved.empty()) path = std::move(moved);
}

void RelinkParallelLists(std::vector<std::string>& paths, const std::vector<std::string>& ids,
                         FileIdRegistry& registry) {
    // The lists may differ in length: with five paths and three ids, the last two paths have no id
    // to follow and stay untouched.
    const std::size_t count = std::min(paths.size(), ids.size());
    for (std::size_t i = 0; i < count; ++i) RelinkSource(paths[i], ids[i], registry);
}

}  // namespace

void ResolvePinnedFileIds(Event& event, FileIdRegistry& registry) {
    // Ids belong to files by index. Surplus ids fall off the end and new places start empty, so
    // the loop below fills them.
    event.pinnedFileIds.resize(event.pinnedFiles.size());
    for (std::size_t i = 0; i < event.pinnedFiles.size(); ++i) {
        if (event.pinnedFileIds[i].empty() && !event.pinnedFiles[i].empty())
            event.pinnedFileIds[i] = PinnedFileIdOf(event.pinnedFiles[i], registry);
    }
    if (event.pinnedFile[0] != '\0' && event.pinnedFileId.empty())
        event.pinnedFileId = PinnedFileIdOf(std::string(FixedTextView(event.pinnedFile)), registry);
}

void RelinkLayerSources(ProjectDocument& document, FileIdRegistry& registry) {
    // Renders and the timeline read the layers from other threads.
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    for (Layer& layer : document.layers) {
        RelinkSource(layer.filepath, layer.fileId, registry);
        for (LayerSource* source : {&layer.alloyMid, &layer.alloyHigh, &layer.alloyEnv})
            RelinkSource(source->filepath, source->fileId, registry);
    }
    for (Event& event : document.events) {
        if (event.pinnedFile[0] != '\0') {
            // The single pinned path is a fixed text buffer, not a std::string, so it cannot go
            // through RelinkSource.
            const std::string moved = MovedPath(event.pinnedFileId, FixedTextView(event.pinnedFile), registry);
            if (!moved.empty()) CopyFixedText(event.pinnedFile, moved);
        }
        RelinkParallelLists(event.pinnedFiles, event.pinnedFileIds, registry);
    }
    RelinkParallelLists(document.bannedFiles, document.bannedFileIds, registry);
}
