/*
 * Saves groups of events as chain files, lists the chain folder and places a listed chain back
 * into the project. ScanChainFolder fills the shared ChainList, and PlaceChain picks from it by
 * index, so an index holds only until the next scan. Placing appends the events as one block at
 * the end of the list, then gives the Clips among them layers, lengths and voices, and finally
 * selects the block.
 */
#include "app/edit/chain_commands.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "app/engine/clip_layers.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/source/waveform_overview.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "project/preset_files.h"
#include "project/project_document.h"

namespace {

// Reports one reason to the log, the toast and, when given, the caller's string. It returns false
// so that a failing step can return its result directly.
bool FailChainSave(const std::string& reason, std::string* error) {
    std::printf("[Chain] %s\n", reason.c_str());
    ShowStatusToast(gApp.statusToast, "Chain not saved: " + reason, 6.0f, ToastTone::Failed);
    if (error) *error = reason;
    return false;
}

}  // namespace

bool SaveChain(const char* name, const std::vector<Event>& events, const std::vector<int>& indices,
               std::string* error) {
    const std::string folder = GetChainsDir();
    if (folder.empty()) return FailChainSave("there is no Documents folder to keep chains in", error);
    // One valid index is enough to go on; the list is passed on whole, including any index that is
    // out of range.
    const bool anyValid = std::any_of(indices.begin(), indices.end(), [&](int i) {
        return i >= 0 && i < static_cast<int>(events.size());
    });
    if (!anyValid) return FailChainSave("the group has no events", error);
    // A null name becomes an empty view, since building a string_view from a null pointer is
    // undefined.
    const std::string_view chainName = name ? std::string_view(name) : std::string_view();
    std::string path;
    std::string reason;
    if (!WritePresetFile(folder, SanitiseChainFileName(chainName), kChainExtension, chainName,
                         BuildChainFileText(chainName, events, indices), path, reason)) {
        return FailChainSave(reason, error);
    }
    return true;
}

void ScanChainFolder(std::vector<std::string>* problems) {
    ChainList.clear();
    std::vector<std::string> damaged;
    LoadChainsFolder(GetChainsDir(), ChainList, GetFileIdRegistry(), &damaged);
    if (problems) {
        for (const std::string& path : damaged) problems->push_back(DescribeDamagedPresetFile(PathFileName(path)));
    }
    SortChainsByName(ChainList);
}

void PlaceChain(int i) {
    // The range test stands before the snapshot, so a stale index leaves no empty undo step.
    if (i < 0 || i >= static_cast<int>(ChainList.size())) return;
    PushUndoSnapshot("Place Chain");
    InstantiateChain(gDoc, gApp, ChainList[i], gApp.playhead);
}

void InstantiateChain(ProjectDocument& doc, AppState& app, const Chain& chain, float t) {
    // The group name is chosen before the new events join the list, so it is compared with the
    // existing ones alone. With 7 events present and a chain of 3, first is 7, end becomes 10 and
    // the new events are 7, 8 and 9.
    const std::string group = UniqueChainGroupName(doc.events, FixedTextView(chain.name));
    const int first = static_cast<int>(doc.events.size());
    std::vector<Event> added;
    added.reserve(chain.events.size());
    for (const ChainEvent& c : chain.events) added.push_back(MakeChainedEvent(c, t, group));
    // The events are built beforehand, so the engine mutex is held just for the insertion, which
    // may move the whole list.
    LockEngine();
    doc.events.insert(doc.events.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    doc.eventsEditGeneration.fetch_add(1);
    UnlockEngine();
    const int end = static_cast<int>(doc.events.size());

    if (app.chainsImportAsGroup) app.linkedGroups.insert(group);

    std::vector<int> clips;
    for (int i = first; i < end; ++i) {
        Event& event = doc.events[i];
        if (event.shape != kShapeClip || event.pinnedFile[0] == '\0') continue;
        RebuildClipLayer(doc, i);
        LoadWaveformOverview(event.pinnedFile);
        for (const Layer& layer : doc.layers) {
            if (layer.eventIdx == i) {
                event.duration = layer.duration;
                break;
            }
        }
        // Voices are refreshed once for all collected Clips after the loop, when every one of them
        // has its layer and length.
        clips.push_back(i);
    }
    if (!clips.empty()) {
        RefreshAfterEventsEdit(clips);
        SeekEngine(gEngine, app.playhead);
    }

    // An empty chain clears the selection but leaves selectedEvent as it was, because first would
    // then point past the end.
    app.selectedEvents.clear();
    for (int i = first; i < end; ++i) app.selectedEvents.insert(i);
    if (end > first) app.selectedEvent = first;
}
