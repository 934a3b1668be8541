#include "project/audio_collection.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "foundation/quick_file_hash.h"
#include "foundation/text_helpers.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kAudioFolderName = "Audio";

// Names given out inside the audio folder. Compared without ASCII case, so that a collected project
// stays sound on a file system that ignores case.
struct UsedNames {
    std::unordered_set<std::string> keys;
    bool Contains(const std::string& name) const { return keys.count(ToLowerString(name)) != 0; }
    void Add(const std::string& name) { keys.insert(ToLowerString(name)); }
};

void AddEventCandidates(CollectContext& context, const Event& event) {
    if (event.pinned && event.pinnedFile[0] != '\0')
        AddCollectCandidate(context, std::string(FixedTextView(event.pinnedFile)), event.pinnedFileId);
    for (std::size_t i = 0; i < event.pinnedFiles.size(); ++i) {
        AddCollectCandidate(context, event.pinnedFiles[i],
                            i < event.pinnedFileIds.size() ? event.pinnedFileIds[i] : std::string());
    }
    for (const Event& source : event.bounceSource) AddEventCandidates(context, source);
}

bool PathExists(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status);
}

std::int64_t FileSizeOrMinusOne(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// True when target is already a copy of source: equal sizes and equal content signatures. A file
// of another content is never taken for the copy, even at the same size.
bool HoldsSameContent(const fs::path& target, const fs::path& source) {
    if (!PathExists(target.string())) return false;
    if (FileSizeOrMinusOne(target) != FileSizeOrMinusOne(source)) return false;
    std::uint64_t targetHash = 0, targetSize = 0, sourceHash = 0, sourceSize = 0;
    return QuickFileHash(target.string(), targetHash, targetSize) &&
           QuickFileHash(source.string(), sourceHash, sourceSize) && targetHash == sourceHash &&
           targetSize == sourceSize;
}

std::string UniqueName(const fs::path& source, const UsedNames& used) {
    const std::string stem = source.stem().string();
    const std::string extension = source.extension().string();
    std::string name = stem + extension;
    for (int n = 2; used.Contains(name); ++n) name = stem + "_" + std::to_string(n) + extension;
    return name;
}

// Copies one outside source into the folder and records its stored path.
void CollectOutsideFile(const std::string& path, const fs::path& audioFolder, const CollectContext& context,
                        UsedNames& used, CollectedPathMap& result, FileIdRegistry& registry) {
    const fs::path source(path);
    const std::string name = UniqueName(source, used);
    used.Add(name);
    const fs::path target = audioFolder / name;
    if (!HoldsSameContent(target, source)) {
        std::error_code error;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        if (error) {
            std::printf("[Project] Failed to collect %s: %s\n", path.c_str(), error.message().c_str());
            result[path] = path;
            return;
        }
    }
    result[path] = std::string(kAudioFolderName) + "/" + name;
    const auto id = context.ids.find(path);
    // The copy becomes a known path of the id, so the file is found through it once the source is gone.
    if (id != context.ids.end()) RegisterFileRef(FileRef{id->second, target.string(), 0, 0}, registry);
}

}  // namespace

void AddCollectCandidate(CollectContext& context, const std::string& path, const std::string& id) {
    if (path.empty()) return;
    context.candidates.insert(path);
    if (!id.empty()) context.ids[path] = id;
}

CollectedPathMap CollectProjectAudio(ProjectDocument& document, const std::string& projectFolder,
                                     FileIdRegistry& registry) {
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

    const fs::path audioFolder = fs::path(projectFolder) / kAudioFolderName;
    std::error_code folderError;
    fs::create_directories(audioFolder, folderError);  // a failure shows up as failed copies
    const std::string folderPrefix = CanonicalFolderPrefix(audioFolder.string());

    CollectedPathMap result;
    UsedNames used;
    // Files already in the folder keep their place, and their names are taken before any copy is
    // named, so no copy can replace a file another source of the project uses.
    std::vector<const std::string*> outside;
    for (const std::string& path : context.candidates) {
        if (!PathExists(path)) continue;
        const std::string below = PathBelowFolderPrefix(path, folderPrefix);
        if (below.empty()) {
            outside.push_back(&path);
            continue;
        }
        used.Add(fs::path(below).filename().string());
        result[path] = std::string(kAudioFolderName) + "/" + below;
    }
    // A banned file in the folder is not collected, but its name stays taken.
    for (const std::string& banned : document.bannedFiles) {
        if (!PathExists(banned)) continue;
        const std::string below = PathBelowFolderPrefix(banned, folderPrefix);
        if (!below.empty()) used.Add(fs::path(below).filename().string());
    }
    for (const std::string* path : outside) CollectOutsideFile(*path, audioFolder, context, used, result, registry);
    return result;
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
