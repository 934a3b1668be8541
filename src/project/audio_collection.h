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
#include "project/audio_folder_copy.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

// Whether a file may be copied into a project: true only for a regular file that opens as audio.
using AudioFileCheck = std::function<bool(const std::string& path)>;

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

// Adds every path that a project file's text names, as normalised absolute paths: every stored
// text that is absolute, or that starts with "Audio/" (taken relative to fileFolder, the folder of
// the file). Overcounting is harmless: the names decide only what is kept.
void AddNamedPaths(const std::string& text, const std::string& fileFolder, std::set<std::string>& named);

// Adds the paths the saved project file (or backup) at file names. Empty on success, else why the
// file could not be read whole: gone, unreadable, too large, or changed while it was read.
std::string ReadSavedFileNames(const std::string& file, std::set<std::string>& named);

// Records the copies among paths (those directly in the project's "Audio" or "Backups/Audio") in
// copy journals of this process, so that the prune after a write that is about to drop their names
// finds them even when the process is killed between the write and the prune.
void RecordCopyCandidates(const std::string& projectFolder, const std::set<std::string>& paths);

// One prune of the copies in a project's "Audio" and "Backups/Audio" folders.
struct CopyPrune {
    std::string projectFolder;            // the folder of the project file (never its "Backups")
    std::set<std::string> candidates;     // copies that may be named by nothing any more (absolute)
    std::string writtenFile;              // the file just written, not read again; may be empty
    std::set<std::string> writtenNames;   // what that file names (AddNamedPaths of its text)
    // Adds what the open session still names: its document, undo history and clipboard.
    std::function<void(std::set<std::string>&)> addNamedInMemory;
    std::function<void()> afterSavedFilesListed;  // called between listing and reading them (tests change them there)
};

struct CopyPruneReport {
    std::vector<std::string> removed;  // the copies deleted
    std::string keptBecause;           // why nothing was deleted, or empty
    bool shared = false;  // unused copies kept: another project may reach their folder through a link
};

// Deletes the copies that nothing names: among the candidates and the copies that this process's
// and ended processes' copy journals list (copy_journal.h), those lying directly in a real (not
// linked) audio folder of the project that no saved file, no name in writtenNames and nothing in
// the session names, compared by file identity. Copies that only the session names are recorded in
// a journal of this process, for the prune after the session leaves them. The saved files (project
// files, backups, originals kept aside) are read only when a candidate is left, each once. Nothing
// is deleted, with a "[Project] Unused copies kept: ..." line, when an audio folder is a link (the
// folder it leads to is then marked, project/linked_audio_marks.h), a saved file cannot be read
// whole or changes meanwhile, or a name inside an audio folder matches no file (it may be another
// spelling of a candidate); and no copy goes from an audio folder that another project's link leads
// to (shared, with the same line). Temporary files of crashed writers go too. Runs on the thread that saves, after a save or backup is in place, and when a project is
// opened or left; the copies of other live processes are theirs.
CopyPruneReport PruneUnnamedCopies(const CopyPrune& prune);

// The path to store for path: empty for empty, the map's value when it has one, else path itself.
std::string RemapCollectedPath(const CollectedPathMap& map, const std::string& path);

// Every non-empty id of the layers (and all their alloy sources, whatever the mode), the top-level
// events' pinned files and the banned files, in byte order.
std::set<std::string> CollectReferencedFileIds(const std::vector<Layer>& layers,
                                               const std::vector<Event>& events,
                                               const std::vector<std::string>& bannedFileIds);
