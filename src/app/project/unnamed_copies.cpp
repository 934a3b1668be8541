/*
 * Gathers the source files that the open session refers to and gives them to the prune of
 * collected copies. Around a write the calls go in this order: RecordCopiesOf reads the old file
 * while it still exists, the write replaces it, and PruneAfterWrite compares the result.
 * SettleUnnamedCopies runs apart from a write and sets neither candidates nor a written file.
 */
#include "app/project/unnamed_copies.h"

#include <deque>
#include <mutex>
#include <vector>

#include "app/edit/event_clipboard.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "project/audio_collection.h"

namespace {

// Set entries compare as text, so each path is made absolute first; otherwise two spellings of one
// file would count as two.
void AddPath(const std::string& path, std::set<std::string>& named) {
    if (!path.empty()) named.insert(MakeAbsolutePath(path));
}

void AddEventPaths(const Event& event, std::set<std::string>& named) {
    if (event.pinnedFile[0] != '\0') AddPath(std::string(FixedTextView(event.pinnedFile)), named);
    for (const std::string& path : event.pinnedFiles) AddPath(path, named);
    // A source event can hold source events of its own; the recursion ends where the list is
    // empty.
    for (const Event& source : event.bounceSource) AddEventPaths(source, named);
}

void AddStatePaths(const std::vector<Event>& events, const std::vector<Layer>& layers, std::set<std::string>& named) {
    for (const Event& event : events) AddEventPaths(event, named);
    for (const Layer& layer : layers) {
        AddPath(layer.filepath, named);
        for (const LayerSource* source : {&layer.alloyMid, &layer.alloyHigh, &layer.alloyEnv}) AddPath(source->filepath, named);
    }
}

}  // namespace

void AddPathsTheSessionNames(std::set<std::string>& named) {
    {
        // Covers the document alone and is released before the undo steps are walked.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        AddStatePaths(gDoc.events, gDoc.layers, named);
    }
    for (const std::deque<UndoSnapshot>* stack : {&UndoStack, &RedoStack}) {
        for (const UndoSnapshot& snapshot : *stack) AddStatePaths(snapshot.events, snapshot.layers, named);
    }
    AddStatePaths(gEventClipboard.events, gEventClipboard.layers, named);
}

void RecordCopiesOf(const std::string& projectPath, const std::string& replaced) {
    // A file that cannot be read gives no candidates: its copies stay.
    std::set<std::string> names;
    // An empty return means success; after an error, names already read are not recorded either.
    if (ReadSavedFileNames(replaced, names).empty()) RecordCopyCandidates(ProjectFolderAbove(projectPath), names);
}

CopyPruneReport PruneAfterWrite(const std::string& projectPath, const std::string& written, const ProjectWriteReport& report) {
    CopyPrune prune;
    prune.projectFolder = ProjectFolderAbove(projectPath);
    prune.candidates.insert(report.collect.created.begin(), report.collect.created.end());
    prune.writtenFile = written;
    prune.writtenNames = report.named;
    // Passed as a function, so the session is walked when the prune calls it, not here.
    prune.addNamedInMemory = AddPathsTheSessionNames;
    return PruneUnnamedCopies(prune);
}

void SettleUnnamedCopies(const std::string& projectPath, bool sessionLeaving) {
    if (projectPath.empty()) return;
    CopyPrune prune;
    prune.projectFolder = ProjectFolderAbove(projectPath);
    if (!sessionLeaving) prune.addNamedInMemory = AddPathsTheSessionNames;
    PruneUnnamedCopies(prune);
}
