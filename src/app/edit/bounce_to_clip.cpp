#include "app/edit/bounce_to_clip.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <mutex>
#include <set>
#include <vector>

#include "app/edit/clip_bed_commands.h"
#include "app/edit/event_commands.h"
#include "app/edit/name_suggestions.h"
#include "app/engine/bounce_render.h"
#include "app/engine/clip_layers.h"
#include "app/engine/render_print_job.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/mix/voice_eviction.h"
#include "audio/source/waveform_overview.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/ixml_document.h"
#include "export/wav/unique_wav_path.h"
#include "foundation/app_version.h"
#include "foundation/file_identity.h"
#include "foundation/fixed_text.h"
#include "foundation/thrown_error.h"
#include "project/project_document.h"
#include "project/track_packing.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/record/print_identity.h"

namespace {

constexpr std::size_t kBounceNameBytes = 64;
constexpr float kBounceToastSeconds = 4.0f;

// The selected indices that name events.
std::set<int> ValidSelection() {
    std::set<int> selection;
    for (const int index : gApp.selectedEvents) {
        if (index >= 0 && index < static_cast<int>(gDoc.events.size())) selection.insert(index);
    }
    return selection;
}

std::string BounceName(const std::set<int>& selection) {
    char suggested[kBounceNameBytes] = {};
    SuggestBounceName(selection, suggested, sizeof suggested);
    std::string name(FixedTextView(suggested));
    if (name.empty()) name = GetEventShapeName(gDoc, gDoc.events[static_cast<size_t>(*selection.begin())]);
    return CleanBounceName(name);
}

// Copies of the selected events, their times moved back by `origin`.
std::vector<Event> SelectedEventCopies(const std::set<int>& selection, double origin) {
    std::vector<Event> copies;
    for (const int index : selection) {
        copies.push_back(gDoc.events[static_cast<size_t>(index)]);
        copies.back().time = static_cast<float>(copies.back().time - origin);
    }
    return copies;
}

std::vector<Layer> SelectedLayers(const std::set<int>& selection) {
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    std::vector<Layer> layers;
    for (const Layer& layer : gDoc.layers) {
        if (selection.count(layer.eventIdx) != 0) layers.push_back(layer);
    }
    return layers;
}

// The iXML of the bounce: the recipe of the events relative to the span start, and the manifest of
// the events and their layers.
std::string BounceIXML(const std::set<int>& selection, double spanStart, const std::string& name,
                       const std::string& printId) {
    const std::string host = BuildExportIXML(SelectedEventCopies(selection, spanStart), name);
    const std::vector<int> indices(selection.begin(), selection.end());
    return BuildIXMLWithManifest(host, SelectedEventCopies(selection, 0.0), SelectedLayers(selection),
                                 gDoc.bannedFileIds, static_cast<float>(spanStart), printId, indices);
}

// Puts the Clip of the written file in place of the selected events (the undo step is taken).
int ReplaceSelectionWithClip(const std::set<int>& selection, const std::string& path, double spanStart) {
    std::vector<Event> sources = SelectedEventCopies(selection, spanStart);
    RemoveEventsAfterSnapshot(std::vector<int>(selection.begin(), selection.end()));
    LockEngine();
    const int index = AddEvent(gDoc, static_cast<float>(spanStart), kShapeClip, 0.5f);
    UnlockEngine();

    Event& clip = gDoc.events[static_cast<size_t>(index)];
    CopyFixedText(clip.pinnedFile, path);
    clip.pinnedFileId = GetFileId(path).id;  // empty when the file cannot be hashed
    clip.pinned = true;
    clip.locked = true;
    clip.clipSourceOffset = 0.0f;
    clip.clipSourceDuration = 0.0f;
    clip.bounceSource = std::move(sources);

    RebuildClipLayer(gDoc, index);
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        for (const Layer& layer : gDoc.layers) {
            if (layer.eventIdx == index) {
                gDoc.events[static_cast<size_t>(index)].duration = layer.duration;
                break;
            }
        }
    }
    LoadWaveformOverview(path);
    RepackAllTracks(gDoc);
    RefreshAfterEventEdit(index);
    CheckRenderCacheIntegrity();
    return index;
}

}  // namespace

std::string CleanBounceName(const std::string& suggested) {
    std::string name;
    for (const char c : suggested) {
        switch (c) {
            case '/': case '|': case '"': case '*': case ':': case '<': case '>': case '?': case '\\':
                break;
            default:
                name += c;
        }
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name.empty() ? std::string("Bounce") : name;
}

bool BounceToClip() {
    if (gApp.selectedEvents.empty() || !gDoc.built || gApp.busyTask.busy.load() || gApp.exportJob.running.load()) {
        return false;
    }
    const std::set<int> selection = ValidSelection();
    if (selection.empty()) return false;

    const std::string folder = GetBouncesDir();
    if (folder.empty()) return false;
    const PrintIdentity identity = NewPrintIdentity();
    std::string name = BounceName(selection);
    if (gApp.embedPrintToken) name += " " + identity.printToken;
    const std::string stem = MakeUniqueWavPath(folder, name);
    if (stem.empty()) {
        ShowStatusToast(gApp.statusToast, "Bounce failed: no free file name in the Bounces folder", kBounceToastSeconds,
                        ToastTone::Failed);
        return false;
    }
    // The Clip must keep the whole path.
    if (folder.size() + stem.size() + 5 >= sizeof(Event::pinnedFile)) {
        ShowStatusToast(gApp.statusToast, kPathTooLongToast, kPathTooLongSeconds);
        return false;
    }

    const int rate = gEngine.sampleRate.load();
    double start = 0.0, duration = 0.0;
    std::string path;
    // The edge of the render and its record: what either throws (an allocation on a long selection)
    // ends the bounce with its reason and the project untouched. The writer removes its own
    // temporary file and never touches the free name before the file is whole; so only a file the
    // render returned is the bounce's to remove, and a file that took the name meanwhile is kept.
    try {
        RestoreEvictedVoices(gEngine, gDoc.layers, &selection);
        double spanStart = 0.0, spanEnd = 0.0;
        std::string ixml;
        if (ComputeSelectionSpan(gEngine.voices, selection, spanStart, spanEnd)) {
            ixml = BounceIXML(selection, spanStart, stem, identity.printId);
        }
        SetBextProvenance(identity, "bounce", AppVersion, rate, 2);
        path = RenderBounceWav(gEngine, selection, folder, stem, start, duration, ixml.empty() ? nullptr : &ixml);
        ClearBextProvenance();
        if (path.empty()) {
            // No span (nothing of the selection sounds) or a span over an hour changes nothing quietly.
            if (BounceFrameCount(spanStart, spanEnd, rate) > 0) {
                ShowStatusToast(gApp.statusToast, "Bounce failed: the file could not be written", kBounceToastSeconds);
            }
            return false;
        }
        RenderPrintJob print;
        CaptureRenderPrintJob(print);
        RecordRenderInLedger(print.job, identity, path, "bounce", SelectedEventCopies(selection, 0.0),
                             SelectedLayers(selection), rate, 2, 24, duration, std::string());
    } catch (...) {
        ClearBextProvenance();
        const std::string reason = ThrownErrorText(std::current_exception());
        if (!path.empty()) ::unlink(path.c_str());
        std::printf("[Audio] the bounce stopped: %s\n", reason.c_str());
        ShowStatusToast(gApp.statusToast, "Bounce failed: " + reason, kBounceToastSeconds);
        return false;
    }

    PushUndoSnapshot("Bounce to Clip");
    const int index = ReplaceSelectionWithClip(selection, path, start);
    SeekEngine(gEngine, gApp.playhead);
    SelectEventAlone(gApp, index);
    gApp.selectionChanged = true;
    gApp.projectDirty = true;
    ShowStatusToast(gApp.statusToast, "Bounced to " + ShortFolderText(folder), kBounceToastSeconds, ToastTone::Success);
    std::printf("[Audio] bounced %zu event(s) to %s\n", selection.size(), path.c_str());
    return true;
}
