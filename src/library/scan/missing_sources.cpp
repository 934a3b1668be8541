/*
 * Finds the sources a project uses but can no longer reach. Uses are first gathered by file id
 * from the layers and then the events, so a source used in many places gives one row. Each id is
 * then resolved, and only the failures go on to be counted against the palettes and sorted. With
 * nothing missing, the palettes are not walked at all.
 */
#include "library/scan/missing_sources.h"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "foundation/file_relink.h"
#include "foundation/shared_sorts.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"

namespace {

// Both maps are keyed by file id. An id can stand in `events` without an entry in `lastPath` when
// every use of it came with an empty path.
struct SourceUsage {
    std::map<std::string, std::set<int>> events;               // id to the events that use it
    std::unordered_map<std::string, std::string> lastPath;     // id to its last-known path

    // Events are held in a set, so two layers of event 3 with the same id count as one event. A
    // later non-empty path replaces an earlier one, while an empty path leaves the recorded one
    // alone.
    void Add(const std::string& id, const std::string& path, int eventIndex) {
        if (id.empty()) return;
        events[id].insert(eventIndex);
        if (!path.empty()) lastPath[id] = path;
    }
};

// Cuts after the last separator of either kind: "a/b\kick.wav" gives "kick.wav", while "a/b/"
// leaves nothing and so gives "(unknown file)".
std::string FileNameOrUnknown(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string("(unknown file)") : name;
}

}  // namespace

std::vector<MissingSourceRow> CollectMissingSources(const ProjectDocument& document, const SoundLibrary& library,
                                                    FileIdRegistry& registry) {
    SourceUsage usage;
    for (const Layer& layer : document.layers) {
        usage.Add(layer.fileId, layer.filepath, layer.eventIdx);
        // The three extra sources count only in this mode; ids held in them under another mode are
        // not reported.
        if (layer.procMode == kProcAlloy) {
            for (const LayerSource* source : {&layer.alloyMid, &layer.alloyHigh, &layer.alloyEnv}) {
                usage.Add(source->fileId, source->filepath, layer.eventIdx);
            }
        }
    }
    for (int i = 0; i < static_cast<int>(document.events.size()); ++i) {
        const Event& event = document.events[i];
        if (event.pinned && event.pinnedFile[0] != '\0') usage.Add(event.pinnedFileId, event.pinnedFile, i);
        for (std::size_t m = 0; m < event.pinnedFiles.size(); ++m) {
            static const std::string kNoId;
            // The id list may be shorter than the file list. A file beyond its end gets the empty
            // id, which Add ignores, so it cannot appear as missing.
            usage.Add(m < event.pinnedFileIds.size() ? event.pinnedFileIds[m] : kNoId, event.pinnedFiles[m], i);
        }
    }

    std::vector<MissingSourceRow> missing;
    for (const auto& [id, events] : usage.events) {
        const auto last = usage.lastPath.find(id);
        const std::string path = last == usage.lastPath.end() ? std::string() : last->second;
        if (!ResolveLayerFileRef(id, path, registry).empty()) continue;
        MissingSourceRow row;
        row.fileId = id;
        row.path = path;
        row.name = FileNameOrUnknown(path);
        row.eventCount = static_cast<int>(events.size());
        missing.push_back(std::move(row));
    }
    if (missing.empty()) return missing;

    std::unordered_map<std::string, int> paletteCounts;
    for (const LibraryPalette& palette : library.palettes) {
        // A fresh set for each palette makes an id held by two of its rows count that palette
        // once.
        std::unordered_set<std::string> ids;
        for (const LibraryFile& file : palette.files) {
            if (!file.fileId.empty() && usage.events.count(file.fileId)) ids.insert(file.fileId);
        }
        for (const std::string& id : ids) ++paletteCounts[id];
    }
    for (MissingSourceRow& row : missing) {
        const auto count = paletteCounts.find(row.fileId);
        row.paletteCount = count == paletteCounts.end() ? 0 : count->second;
    }
    StableSortRecords(missing, [](const MissingSourceRow& a, const MissingSourceRow& b) { return a.name < b.name; });
    return missing;
}
