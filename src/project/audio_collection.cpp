#include "project/audio_collection.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_helpers.h"
#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "foundation/json_reader.h"
#include "foundation/path_parts.h"
#include "foundation/shared_sorts.h"
#include "foundation/stored_path.h"
#include "foundation/text_helpers.h"
#include "project/audio_folder_copy.h"
#include "project/copy_journal.h"
#include "project/linked_audio_marks.h"
#include "project/project_file_format.h"

namespace {

void AddEventCandidates(CollectContext& context, const Event& event) {
    if (event.pinned && event.pinnedFile[0] != '\0')
        AddCollectCandidate(context, std::string(FixedTextView(event.pinnedFile)), event.pinnedFileId);
    for (std::size_t i = 0; i < event.pinnedFiles.size(); ++i) {
        AddCollectCandidate(context, event.pinnedFiles[i],
                            i < event.pinnedFileIds.size() ? event.pinnedFileIds[i] : std::string());
    }
    for (const Event& source : event.bounceSource) AddEventCandidates(context, source);
}

// The names in the audio folder when the collection starts, keyed without ASCII case.
std::unordered_map<std::string, std::string> ListFolderNames(const std::string& folder) {
    std::unordered_map<std::string, std::string> names;
    for (std::string& name : ListFolderEntries(folder)) names.emplace(ToLowerString(name), std::move(name));
    return names;
}

// Every string of a JSON text that may name a file ("Audio/..." or an absolute path, or one that
// starts with an escape), decoded, for a reference count that must never miss one. Other strings
// are only stepped over.
template <class Visit>
void VisitJsonPathStrings(const std::string& text, Visit&& visit) {
    const char* cursor = text.c_str();
    const char* end = cursor + text.size();
    while (cursor < end) {
        const char* quote = static_cast<const char*>(std::memchr(cursor, '"', std::size_t(end - cursor)));
        if (!quote) break;
        const char first = quote + 1 < end ? quote[1] : '\0';
        if (first == 'A' || first == '/' || first == '\\') {
            cursor = quote;
            const std::string value = DecodeStoredPath(ParseJsonString(cursor));
            if (cursor == quote) ++cursor;
            visit(value);
            continue;
        }
        cursor = quote + 1;
        while (cursor < end && *cursor != '"') cursor += *cursor == '\\' ? 2 : 1;
        ++cursor;
    }
}

// Why a file's names could not be read whole, or empty.
std::string ReadSavedFileText(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? "it went while it was read" : std::strerror(errno);
    struct stat before {};
    std::string why;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        why = "it is not a regular file";
    } else if (static_cast<std::uint64_t>(before.st_size) > kMaxProjectFileBytes) {
        why = "it is too large to read";
    } else {
        text.resize(static_cast<std::size_t>(before.st_size));
        std::size_t done = 0;
        while (why.empty() && done < text.size()) {
            const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) why = std::strerror(errno);
            if (n == 0) why = "it changed while it was read";
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        struct stat after {};
        if (why.empty() && (::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
                            after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec))
            why = "it changed while it was read";
    }
    ::close(fd);
    return why;
}

// The names of the files that may name copies: project files, backups and originals kept aside;
// neither locks nor the temporary files of writes in flight.
std::vector<std::string> ListSavedFiles(const std::string& projectFolder) {
    std::vector<std::string> files;
    for (const std::string& folder : {projectFolder, JoinPath(projectFolder, kBackupsFolderName)}) {
        for (const std::string& name : ListFolderEntries(folder)) {
            if (name.find(".qvproj") == std::string::npos || name.ends_with(".tmp") || name.ends_with(".lock")) continue;
            const std::string path = JoinPath(folder, name);
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) files.push_back(path);
        }
    }
    SortStrings(files);
    return files;
}

using FileKey = std::pair<dev_t, ino_t>;

// The identity of the file path names, links followed.
bool KeyOf(const std::string& path, FileKey& key) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    key = {info.st_dev, info.st_ino};
    return true;
}

// One audio folder the prune may remove from: a real folder (a link may be shared with another
// project), its identity, and the journals of copies made in it.
struct PruneFolder {
    std::string holder;  // the project folder or its "Backups"
    std::string audio;
    FileKey key{};
    bool real = false;
    std::vector<std::string> journals;
    std::vector<JournaledCopy> keep;
};

struct PruneCandidate {
    PruneFolder* folder = nullptr;
    std::string name;
    bool journaled = false;
    FileStamp recorded;
    FileKey key{};    // the file the name holds now, once checked
    FileStamp stamp;  // and its stamp then
};

// The names in named that lie in one of the folders' audio folders and name no file: a path the
// prune cannot match to a file may be another spelling of a candidate, so nothing goes.
std::string FirstUnmatchedName(const std::set<std::string>& named, const std::vector<PruneFolder>& folders) {
    for (const std::string& path : named) {
        for (const PruneFolder& folder : folders) {
            if (!path.starts_with(folder.audio + "/")) continue;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) return path;
        }
    }
    return std::string();
}

}  // namespace

void AddCollectCandidate(CollectContext& context, const std::string& path, const std::string& id) {
    if (path.empty()) return;
    context.candidates.insert(path);
    if (!id.empty()) context.ids[path] = id;
}

CollectedPathMap CollectProjectAudio(ProjectDocument& document, const std::string& projectFolder,
                                     FileIdRegistry& registry, const AudioFileCheck& isAudioFile,
                                     CollectReport* report) {
    CollectContext context;
    {
        // Build workers replace the layers under this lock.
        std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
        for (const Layer& layer : document.layers) {
            AddCollectCandidate(context, layer.filepath, layer.fileId);
            if (layer.procMode != kProcAlloy) continue;
            for (const LayerSource* source : {&layer.alloyMid, &layer.alloyHigh, &layer.alloyEnv})
                AddCollectCandidate(context, source->filepath, source->fileId);
        }
    }
    for (const Event& event : document.events) AddEventCandidates(context, event);

    AudioCollectState state;
    state.audioFolder = JoinPath(projectFolder, kAudioFolderName);
    const bool linkedOut = IsLinkOutOfFolder(state.audioFolder, projectFolder);
    if (linkedOut) {
        std::printf("[Project] %s is a link out of the project folder - no audio is copied into it\n",
                    state.audioFolder.c_str());
    } else {
        CreateFolders(state.audioFolder);  // a failure shows up as failed copies
        state.existing = ListFolderNames(state.audioFolder);
    }
    const std::string folderPrefix = CanonicalFolderPrefix(state.audioFolder);

    // Files already in the folder keep their place, and their names are taken before any copy is
    // named, so no copy can replace a file another source of the project uses.
    std::vector<const std::string*> outside;
    for (const std::string& path : context.candidates) {
        if (!PathExists(path)) continue;
        const std::string below = linkedOut ? std::string() : PathBelowFolderPrefix(path, folderPrefix);
        if (below.empty()) {
            outside.push_back(&path);
            continue;
        }
        state.used.Add(PathFileName(below));
        state.result[path] = std::string(kAudioFolderName) + "/" + below;
    }
    for (const std::string* path : outside) {
        if (linkedOut) {
            LeaveAtSourcePath(state, *path, "the Audio folder is a link out of the project folder");
        } else if (!isAudioFile || !isAudioFile(*path)) {
            // Only sound is copied: a project from elsewhere may name any file of this machine.
            LeaveAtSourcePath(state, *path, "not an audio file");
        } else {
            CollectOutsideFile(*path, state, context, registry);
        }
    }
    if (report) *report = std::move(state.report);
    return std::move(state.result);
}

void AddNamedPaths(const std::string& text, const std::string& fileFolder, std::set<std::string>& named) {
    const std::string prefix = std::string(kAudioFolderName) + "/";
    VisitJsonPathStrings(text, [&](const std::string& value) {
        if (value.compare(0, prefix.size(), prefix) == 0) {
            named.insert(MakeAbsolutePath(JoinPath(fileFolder, value)));
        } else if (!value.empty() && value[0] == '/') {
            named.insert(MakeAbsolutePath(value));
        }
    });
}

std::string ReadSavedFileNames(const std::string& file, std::set<std::string>& named) {
    std::string text;
    std::string why = ReadSavedFileText(file, text);
    if (why.empty()) AddNamedPaths(text, PathParent(MakeAbsolutePath(file)), named);
    return why;
}

void RecordCopyCandidates(const std::string& projectFolder, const std::set<std::string>& paths) {
    const std::string folder = MakeAbsolutePath(projectFolder);
    for (const std::string& holder : {folder, JoinPath(folder, kBackupsFolderName)}) {
        const std::string audio = JoinPath(holder, kAudioFolderName);
        std::vector<JournaledCopy> copies;
        for (const std::string& path : paths) {
            struct stat info {};
            FileStamp stamp;
            if (PathParent(path) != audio || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            if (ReadFileStamp(path, stamp)) copies.push_back({PathFileName(path), stamp});
        }
        if (!copies.empty() && !ReplaceCopyJournals(holder, copies, {}))
            std::printf("[Project] Could not record the copies of %s that may go\n", holder.c_str());
    }
}

CopyPruneReport PruneUnnamedCopies(const CopyPrune& prune) {
    CopyPruneReport report;
    const std::string projectFolder = MakeAbsolutePath(prune.projectFolder);
    // What crashed saves left in flight goes first.
    std::vector<PruneFolder> folders(2);
    folders[0].holder = projectFolder;
    folders[1].holder = JoinPath(projectFolder, kBackupsFolderName);
    std::vector<PruneCandidate> candidates;
    for (PruneFolder& folder : folders) {
        RemoveStaleTempFiles(folder.holder);
        folder.audio = JoinPath(folder.holder, kAudioFolderName);
        RemoveStaleTempFiles(folder.audio);
        struct stat info {};
        const bool there = ::lstat(folder.audio.c_str(), &info) == 0;
        folder.real = there && S_ISDIR(info.st_mode);
        folder.key = {info.st_dev, info.st_ino};
        // The folder it leads to learns that its copies are named from here too.
        if (there && S_ISLNK(info.st_mode)) MarkLinkedAudioFolder(folder.audio);
        for (CopyJournalFile& journal : ReadSettleableCopyJournals(folder.holder)) {
            folder.journals.push_back(journal.path);
            for (JournaledCopy& copy : journal.copies)
                candidates.push_back({&folder, std::move(copy.name), true, copy.stamp, {}, {}});
        }
    }
    for (const std::string& path : prune.candidates) {
        for (PruneFolder& folder : folders) {
            if (PathParent(path) == folder.audio) candidates.push_back({&folder, PathFileName(path), false, {}, {}, {}});
        }
    }
    // One entry per name; a name the project's own files gave is judged without a recorded identity.
    std::map<std::pair<PruneFolder*, std::string>, std::size_t> firstOf;
    std::vector<PruneCandidate> unique;
    for (PruneCandidate& candidate : candidates) {
        const auto [at, added] = firstOf.emplace(std::make_pair(candidate.folder, candidate.name), unique.size());
        if (added) {
            unique.push_back(std::move(candidate));
        } else if (!candidate.journaled) {
            unique[at->second].journaled = false;
        }
    }
    candidates = std::move(unique);
    if (candidates.empty()) return report;

    const auto keep = [](PruneCandidate& candidate, const FileStamp& stamp) {
        candidate.folder->keep.push_back({candidate.name, stamp});
    };
    const auto settleJournals = [&] {
        for (PruneFolder& folder : folders) {
            if (folder.journals.empty() && folder.keep.empty()) continue;
            if (!ReplaceCopyJournals(folder.holder, folder.keep, folder.journals))
                std::printf("[Project] Could not record the copies kept in %s\n", folder.holder.c_str());
        }
    };
    // Nothing goes now: the candidates are recorded, with the identity they have now unless the
    // journal had one, for a later prune.
    const auto keepAll = [&](std::vector<PruneCandidate>& left, const std::string& why) {
        report.keptBecause = why;
        std::printf("[Project] Unused copies kept: %s\n", why.c_str());
        for (PruneCandidate& candidate : left) {
            FileStamp stamp = candidate.recorded;
            if (candidate.journaled || ReadFileStamp(JoinPath(candidate.folder->audio, candidate.name), stamp))
                keep(candidate, stamp);
        }
        settleJournals();
    };
    for (const PruneFolder& folder : folders) {
        struct stat info {};
        if (folder.real || ::lstat(folder.audio.c_str(), &info) != 0) continue;  // none: nothing to remove
        keepAll(candidates, folder.audio + " is a link: another project may share it");
        return report;
    }
    // Compared by file identity: one file may be named through different spellings of its path.
    const auto keysOf = [](const std::set<std::string>& paths) {
        std::set<FileKey> keys;
        for (const std::string& path : paths) {
            FileKey key;
            if (KeyOf(path, key)) keys.insert(key);
        }
        return keys;
    };
    // Each check runs only on what the ones before left: most saves name again what they replace.
    std::string unmatched = FirstUnmatchedName(prune.writtenNames, folders);
    if (!unmatched.empty()) {
        keepAll(candidates, unmatched + " names no file");
        return report;
    }
    const std::set<FileKey> writtenKeys = keysOf(prune.writtenNames);
    std::vector<PruneCandidate> left;
    for (PruneCandidate& candidate : candidates) {
        const std::string path = JoinPath(candidate.folder->audio, candidate.name);
        struct stat parent {}, info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;  // gone, or not a copy
        const FileKey key{info.st_dev, info.st_ino};
        FileStamp stamp;
        if (!ReadFileStamp(path, stamp) || (candidate.journaled && stamp != candidate.recorded)) continue;  // the name went to another file
        if (::stat(PathParent(path).c_str(), &parent) != 0 || FileKey{parent.st_dev, parent.st_ino} != candidate.folder->key)
            continue;
        if (writtenKeys.count(key)) continue;  // the file just written names it
        candidate.key = key;
        candidate.stamp = stamp;
        left.push_back(std::move(candidate));
    }
    if (!left.empty() && prune.addNamedInMemory) {
        std::set<std::string> inMemory;
        prune.addNamedInMemory(inMemory);
        unmatched = FirstUnmatchedName(inMemory, folders);
        if (!unmatched.empty()) {
            keepAll(left, unmatched + " names no file");
            return report;
        }
        const std::set<FileKey> memoryKeys = keysOf(inMemory);
        // What only the session names (an undo step may bring it back) is kept until it is left.
        std::erase_if(left, [&](PruneCandidate& candidate) {
            if (!memoryKeys.count(candidate.key)) return false;
            keep(candidate, candidate.stamp);
            return true;
        });
    }
    if (left.empty()) {
        settleJournals();
        return report;
    }

    // Something may go: only now are the other saved files read, each once.
    std::set<std::string> savedNames;
    const std::vector<std::string> saved = ListSavedFiles(projectFolder);
    const std::string written = MakeAbsolutePath(prune.writtenFile);
    if (prune.afterSavedFilesListed) prune.afterSavedFilesListed();
    for (const std::string& file : saved) {
        if (file == written) continue;
        const std::string why = ReadSavedFileNames(file, savedNames);
        if (why.empty()) continue;
        keepAll(left, file + " could not be read: " + why);
        return report;
    }
    if (ListSavedFiles(projectFolder) != saved) {
        keepAll(left, "the saved files changed while they were read");
        return report;
    }
    unmatched = FirstUnmatchedName(savedNames, folders);
    if (!unmatched.empty()) {
        keepAll(left, unmatched + " names no file");
        return report;
    }
    const std::set<FileKey> savedKeys = keysOf(savedNames);
    std::map<const PruneFolder*, std::string> sharedBecause;
    for (PruneCandidate& candidate : left) {
        if (savedKeys.count(candidate.key)) continue;  // a saved file names it: a later save that drops it decides
        // Nothing of this project names it; another project that links to the folder still may.
        const auto [shared, first] = sharedBecause.emplace(candidate.folder, std::string());
        if (first) shared->second = WhyAudioFolderIsShared(candidate.folder->audio);
        if (!shared->second.empty()) {
            keep(candidate, candidate.stamp);
            continue;
        }
        const std::string path = JoinPath(candidate.folder->audio, candidate.name);
        if (::unlink(path.c_str()) == 0) {
            report.removed.push_back(path);
            std::printf("[Project] Removed unused copy %s\n", path.c_str());
        } else {
            keep(candidate, candidate.stamp);
        }
    }
    for (const auto& [folder, why] : sharedBecause) {
        if (why.empty()) continue;
        report.shared = true;
        report.keptBecause = why;
        std::printf("[Project] Unused copies kept: %s\n", why.c_str());
    }
    settleJournals();
    return report;
}

std::string RemapCollectedPath(const CollectedPathMap& map, const std::string& path) {
    if (path.empty()) return {};
    const auto found = map.find(path);
    return found != map.end() ? found->second : path;
}

std::set<std::string> CollectReferencedFileIds(const std::vector<Layer>& layers,
                                               const std::vector<Event>& events,
                                               const std::vector<std::string>& bannedFileIds) {
    std::set<std::string> ids;
    auto add = [&ids](const std::string& id) {
        if (!id.empty()) ids.insert(id);
    };
    for (const Layer& layer : layers) {
        add(layer.fileId);
        add(layer.alloyMid.fileId);
        add(layer.alloyHigh.fileId);
        add(layer.alloyEnv.fileId);
    }
    for (const Event& event : events) {
        add(event.pinnedFileId);
        for (const std::string& id : event.pinnedFileIds) add(id);
    }
    for (const std::string& id : bannedFileIds) add(id);
    return ids;
}
