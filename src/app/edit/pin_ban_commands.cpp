/*
 * Keeps two sets of files, the pins of an event and the bans of a project, each stored as a list
 * of paths with a parallel list of ids. The plain functions edit the event or document they are
 * given. The command functions wrap them for the open project: they reject bad input, take an undo
 * snapshot, make the edit and repack the tracks afterwards.
 */
#include "app/edit/pin_ban_commands.h"

#include <mutex>
#include <vector>

#include "app/engine/voice_mutes.h"
#include "app/state/undo.h"
#include "foundation/file_identity.h"
#include "foundation/text_helpers.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

// The given id, or the file's own when none was given.
std::string IdOrFileId(const std::string& path, const std::string& fileId) {
    // The file is asked for its id only when the caller gave none.
    return fileId.empty() ? GetFileId(path).id : fileId;
}

// Walks from the last entry to the first, removing every entry equal to path and the id at the
// same position when the id list reaches it.
void RemovePathEntries(std::vector<std::string>& paths, std::vector<std::string>& ids,
                       const std::string& path) {
    // Going backwards keeps the positions still to be visited valid after an erase: removing a
    // from a, b, a erases position 2, then 0, and leaves b. The test comes before the decrement,
    // so the unsigned index stops cleanly at 0.
    for (size_t i = paths.size(); i-- > 0;) {
        if (paths[i] != path) continue;
        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < ids.size()) ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace

void PinEventFile(Event& event, const std::string& path, const std::string& fileId) {
    // A path that is already pinned is not added again, and its stored id stays even when another
    // is given.
    if (!ContainsString(event.pinnedFiles, path)) {
        event.pinnedFiles.push_back(path);
        event.pinnedFileIds.push_back(IdOrFileId(path, fileId));
    }
    // The flag is derived from the list after each change, so the two cannot drift apart here.
    event.pinned = !event.pinnedFiles.empty();
}

void UnpinEventFile(Event& event, const std::string& path) {
    RemovePathEntries(event.pinnedFiles, event.pinnedFileIds, path);
    event.pinned = !event.pinnedFiles.empty();
}

void BanFile(ProjectDocument& document, const std::string& path, const std::string& fileId) {
    if (!ContainsString(document.bannedFiles, path)) {
        document.bannedFiles.push_back(path);
        document.bannedFileIds.push_back(IdOrFileId(path, fileId));
    }
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    // Runs even when the file was already banned, so layers that have taken it up since are muted
    // too.
    for (Layer& layer : document.layers) {
        if (layer.filepath == path) layer.muted = true;
    }
}

void UnbanFile(ProjectDocument& document, const std::string& path) {
    // Only the lists change: layers muted by BanFile stay muted.
    RemovePathEntries(document.bannedFiles, document.bannedFileIds, path);
}

void PinEventFileCommand(int eventIndex, const std::string& path, const std::string& fileId) {
    // Rejected input returns before the snapshot and so leaves no empty undo step.
    if (!IsEventIndex(gDoc, eventIndex) || path.empty()) return;
    PushUndoSnapshot("Pin File");
    PinEventFile(gDoc.events[eventIndex], path, fileId);
    RepackAllTracks(gDoc);
}

void UnpinEventFileCommand(int eventIndex, const std::string& path) {
    if (!IsEventIndex(gDoc, eventIndex) || path.empty()) return;
    PushUndoSnapshot("Unpin File");
    UnpinEventFile(gDoc.events[eventIndex], path);
    RepackAllTracks(gDoc);
}

void BanFileCommand(const std::string& path, const std::string& fileId) {
    if (path.empty()) return;
    PushUndoSnapshot("Ban File");
    BanFile(gDoc, path, fileId);
    // Follows the ban, because the voices take their mutes from the layer flags it has just set.
    ApplyProjectMutesToVoices();
    // The counter goes up after the layers have changed; unbanning touches no layer and leaves it
    // alone.
    gDoc.layersEditGeneration.fetch_add(1);
    RepackAllTracks(gDoc);
}

void UnbanFileCommand(const std::string& path) {
    if (path.empty()) return;
    PushUndoSnapshot("Unban File");
    UnbanFile(gDoc, path);
    RepackAllTracks(gDoc);
}
