#pragma once
// Gathering a project's audio into the "Audio" folder beside the project file when it is saved, so
// the project stays openable when it is copied or the libraries move, and the set of file ids whose
// identities the project stores.

#include <functional>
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

// Whether a file may be copied into a project: true only for a regular file that opens as audio.
using AudioFileCheck = std::function<bool(const std::string& path)>;

// What one collection did beyond its map.
struct CollectReport {
    int failed = 0;                    // sources left at their own path: not audio, or not copied
    std::vector<std::string> created;  // copies this collection made, as paths in the audio folder
};

// Adds path unless it is empty; a non-empty id replaces the one recorded for the path before.
void AddCollectCandidate(CollectContext& context, const std::string& path, const std::string& id);

// Copies every existing source of the document's layers, alloy sources and pinned files (bounce
// sources included) into projectFolder/Audio under unique names, and registers each copy as a
// known path of its file id. Only sources that isAudioFile accepts are copied (none when it is
// empty). A file of the folder is never replaced: a project file or a backup may still name it.
// A copy with the source's content already there is taken as it is; a source whose content differs
// from the file at its name gets the next free name. An "Audio" folder that is a link out of the
// project folder takes no copies. The document is only read, under its layers mutex.
CollectedPathMap CollectProjectAudio(ProjectDocument& document, const std::string& projectFolder,
                                     FileIdRegistry& registry = GetFileIdRegistry(),
                                     const AudioFileCheck& isAudioFile = {}, CollectReport* report = nullptr);

// The files that the project files in projectFile's folder and in the "Backups" folder beside them
// (or, for a backup, beside the project files above it), damaged originals kept aside included, name, as normalised absolute paths: every
// stored text that is absolute, or that starts with "Audio/" (taken relative to its file's folder).
// Overcounting is harmless: the set decides only what is kept.
std::set<std::string> ReferencedCollectedAudio(const std::string& projectFile);

// Deletes the files among candidates that lie directly in projectFolder/Audio and are not in
// referenced: copies that a completed save or backup no longer names. Links and anything else but
// regular files are left; temporary files that crashed saves left in both folders go too. Called
// only after a project file or backup was written in full.
void PruneCollectedAudio(const std::string& projectFolder, const std::set<std::string>& candidates,
                         const std::set<std::string>& referenced);

// The path to store for path: empty for empty, the map's value when it has one, else path itself.
std::string RemapCollectedPath(const CollectedPathMap& map, const std::string& path);

// Every non-empty id of the layers (and all their alloy sources, whatever the mode), the top-level
// events' pinned files and the banned files, in byte order.
std::set<std::string> CollectReferencedFileIds(const std::vector<Layer>& layers,
                                               const std::vector<Event>& events,
                                               const std::vector<std::string>& bannedFileIds);
