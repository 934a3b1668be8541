/*
 * Answers without touching the disk: GetFileId hands back the path it was given with an empty id,
 * so ResolvePinnedFileIds leaves empty ids empty.
 */
#include "foundation/file_identity_interim.h"

#include "project/event.h"

FileRef GetFileId(const std::string& path) {
    FileRef ref;
    ref.path = path;
    return ref;
}

std::string ResolveLayerFileRef(const std::string& id, const std::string& storedPath) {
    (void)id;
    (void)storedPath;
    return {};
}

void ResolvePinnedFileIds(Event& event) {
    // Ids pair with files by index, so surplus ids at the end are dropped and new slots start
    // empty.
    event.pinnedFileIds.resize(event.pinnedFiles.size());
    for (size_t i = 0; i < event.pinnedFiles.size(); ++i) {
        if (event.pinnedFileIds[i].empty() && !event.pinnedFiles[i].empty()) {
            event.pinnedFileIds[i] = GetFileId(event.pinnedFiles[i]).id;
        }
    }
    if (event.pinnedFile[0] != '\0' && event.pinnedFileId.empty()) {
        event.pinnedFileId = GetFileId(event.pinnedFile).id;
    }
}
