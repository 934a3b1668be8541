#include "project/audio_collection.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_helpers.h"
#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "foundation/json_reader.h"
#include "foundation/path_parts.h"
#include "foundation/stored_path.h"
#include "foundation/text_helpers.h"
#include "project/audio_folder_copy.h"
#include "project/project_file_format.h"

namespace {

constexpr const char* kBackupsFolderName = "Backups";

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

void AddFileReferences(const std::string& projectFile, std::set<std::string>& referenced) {
    std::string text;
    if (ReadWholeFile(projectFile, kMaxProjectFileBytes, text) != FileReadStatus::Ok) return;
    const std::string folder = PathParent(projectFile);
    const std::string prefix = std::string(kAudioFolderName) + "/";
    VisitJsonPathStrings(text, [&](const std::string& value) {
        if (value.compare(0, prefix.size(), prefix) == 0) {
            referenced.insert(MakeAbsolutePath(JoinPath(folder, value)));
        } else if (!value.empty() && value[0] == '/') {
            referenced.insert(MakeAbsolutePath(value));
        }
    });
}

void AddFolderReferences(const std::string& folder, std::set<std::string>& referenced) {
    for (const std::string& name : ListFolderEntries(folder)) {
        // Damaged originals kept aside (".qvproj.damaged") still name their sound.
        if (name.find(".qvproj") == std::string::npos) continue;
        const std::string path = JoinPath(folder, name);
        if (IsRegularFilePath(path)) AddFileReferences(path, referenced);
    }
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

std::set<std::string> ReferencedCollectedAudio(const std::string& projectFile) {
    std::set<std::string> referenced;
    const std::string folder = PathParent(MakeAbsolutePath(projectFile));
    const bool isBackup = PathFileName(folder) == kBackupsFolderName;
    const std::string projectFolder = isBackup ? PathParent(folder) : folder;
    AddFolderReferences(projectFolder, referenced);
    AddFolderReferences(JoinPath(projectFolder, kBackupsFolderName), referenced);
    return referenced;
}

void PruneCollectedAudio(const std::string& projectFolder, const std::set<std::string>& candidates,
                         const std::set<std::string>& referenced) {
    // What saves cut short by a crash left behind goes with the copies.
    RemoveStaleTempFiles(projectFolder);
    struct stat folderInfo {};
    const std::string audioFolder = JoinPath(projectFolder, kAudioFolderName);
    RemoveStaleTempFiles(audioFolder);
    if (::lstat(audioFolder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return;
    // Compared by file identity: one file may be named through different spellings of its path.
    std::set<std::pair<dev_t, ino_t>> kept;
    for (const std::string& path : referenced) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) kept.emplace(info.st_dev, info.st_ino);
    }
    for (const std::string& path : candidates) {
        if (referenced.count(path)) continue;
        struct stat parent {}, info {};
        const std::string parentPath = PathParent(path);
        if (::stat(parentPath.c_str(), &parent) != 0 || parent.st_dev != folderInfo.st_dev ||
            parent.st_ino != folderInfo.st_ino)
            continue;  // only the folder's own files
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (kept.count({info.st_dev, info.st_ino})) continue;
        if (::unlink(path.c_str()) == 0) std::printf("[Project] Removed unused copy %s\n", path.c_str());
    }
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
