/*
 * Turns the selected events into one audio file and puts a Clip of that file in their place, in
 * two halves. BounceToClip checks that a run is possible, copies the events, layers and voices
 * into a shared input block and hands it to the busy-task worker, which posts its result and then
 * flags itself done. TakeFinishedBounce takes that result on a later frame, compares the copied
 * events with the document and swaps them for the Clip. Event indices and event copies travel as
 * parallel lists in ascending index order, which the comparison relies on.
 */
#include "app/edit/bounce_to_clip.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/edit/clip_bed_commands.h"
#include "app/edit/event_commands.h"
#include "app/edit/name_suggestions.h"
#include "app/engine/bounce_job.h"
#include "app/engine/bounce_render.h"
#include "app/engine/busy_task_control.h"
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
#include "audio/source/waveform_overview.h"
#include "export/wav/unique_wav_path.h"
#include "foundation/file_identity.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "project/project_document.h"
#include "project/track_packing.h"
#include "provenance/record/print_identity.h"

namespace {

constexpr std::size_t kBounceNameBytes = 64;
constexpr float kBounceToastSeconds = 4.0f;

// The selected indices that name events.
std::set<int> ValidSelection() {
    // Indices outside the event list are dropped here because the later steps index gDoc.events
    // without a check. The set also keeps them ascending, so every list built from it has the same
    // order.
    std::set<int> selection;
    for (const int index : gApp.selectedEvents) {
        if (index >= 0 && index < static_cast<int>(gDoc.events.size())) selection.insert(index);
    }
    return selection;
}

// Needs a selection that is not empty: the fallback reads its lowest index and names the bounce
// after that event's shape. CleanBounceName supplies a name even if both sources give nothing
// usable.
std::string BounceName(const std::set<int>& selection) {
    char suggested[kBounceNameBytes] = {};
    SuggestBounceName(selection, suggested, sizeof suggested);
    std::string name(FixedTextView(suggested));
    if (name.empty()) name = GetEventShapeName(gDoc, gDoc.events[static_cast<size_t>(*selection.begin())]);
    return CleanBounceName(name);
}

// Copies of the selected events, their times moved back by `origin`.
std::vector<Event> SelectedEventCopies(const std::set<int>& selection, double origin) {
    // An event at 12.5 s with origin 10 is copied with time 2.5. Origin 0 leaves the time exactly
    // as it was, which the comparison in StillTheBouncedEvents needs.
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

// True while every bounced event is still the one at its index: a removal that moved them, or an
// edit of their time, length, shape, file or words, makes the bounce another's.
bool StillTheBouncedEvents(const std::vector<int>& indices, const std::vector<Event>& events) {
    // Entry k of one list belongs to entry k of the other, so lists of different length cannot be
    // compared.
    if (indices.size() != events.size()) return false;
    for (size_t k = 0; k < indices.size(); ++k) {
        const int index = indices[k];
        if (index < 0 || index >= static_cast<int>(gDoc.events.size())) return false;
        const Event& now = gDoc.events[static_cast<size_t>(index)];
        const Event& then = events[k];
        // Exact float comparison works because the earlier event is a plain copy: an untouched
        // event still holds the very same values.
        if (now.time != then.time || now.duration != then.duration || now.syncOffset != then.syncOffset ||
            now.shape != then.shape || FixedTextView(now.pinnedFile) != FixedTextView(then.pinnedFile) ||
            FixedTextView(now.keywords) != FixedTextView(then.keywords)) {
            return false;
        }
    }
    return true;
}

// Puts the Clip of the written file in place of the selected events (the undo step is taken).
int ReplaceSelectionWithClip(const std::set<int>& selection, const std::string& path, double spanStart) {
    // The copies must be taken before the removal, which shifts the indices in the selection.
    // Their times become relative to the start of the new Clip.
    std::vector<Event> sources = SelectedEventCopies(selection, spanStart);
    RemoveEventsAfterSnapshot(std::vector<int>(selection.begin(), selection.end()));
    // Adding can move the event list in memory, so it happens under the engine mutex.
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
        // The layer rebuilt from the file decides the Clip's length, so this has to follow
        // RebuildClipLayer. If no layer belongs to the event, its duration is left alone.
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
    // A waiting result also blocks a new run, so the earlier bounce is placed or reported before
    // another one can post its own.
    if (gApp.selectedEvents.empty() || !gDoc.built || gApp.busyTask.busy.load() || gApp.exportJob.running.load() ||
        BounceResultWaiting()) {
        return false;
    }
    const std::set<int> selection = ValidSelection();
    if (selection.empty()) return false;
    // No span (nothing of the selection sounds) or a span over an hour changes nothing quietly.
    double spanStart = 0.0, spanEnd = 0.0;
    // The span has to come first: the frame count is worked out from the two times it fills in,
    // and is not evaluated when there is no span.
    if (!ComputeSelectionSpan(gEngine.voices, selection, spanStart, spanEnd) ||
        BounceFrameCount(spanStart, spanEnd, gEngine.sampleRate.load()) <= 0) {
        return false;
    }

    const std::string folder = GetBouncesDir();
    if (folder.empty()) return false;
    // Shared ownership keeps the inputs alive for the worker after this function has returned.
    auto inputs = std::make_shared<BounceJobInputs>();
    inputs->identity = NewPrintIdentity();
    std::string name = BounceName(selection);
    // The token joins the name before the search for a free one, so uniqueness is tested on the
    // full name.
    if (gApp.embedPrintToken) name += " " + inputs->identity.printToken;
    inputs->name = MakeUniqueWavPath(folder, name);
    if (inputs->name.empty()) {
        ShowStatusToast(gApp.statusToast, "Bounce failed: no free file name in the Bounces folder", kBounceToastSeconds,
                        ToastTone::Failed);
        return false;
    }
    // The Clip must keep the whole path.
    if (folder.size() + inputs->name.size() + 5 >= sizeof(Event::pinnedFile)) {
        ShowStatusToast(gApp.statusToast, kPathTooLongToast, kPathTooLongSeconds);
        return false;
    }

    // Everything the run reads is copied here, before the worker exists.
    inputs->folder = folder;
    // Indices and events are both filled from the same ordered set, so they pair up when the
    // result is checked. Origin 0 keeps the events' project times for that check.
    inputs->eventIndices.assign(selection.begin(), selection.end());
    inputs->events = SelectedEventCopies(selection, 0.0);
    inputs->layers = SelectedLayers(selection);
    inputs->bannedFileIds = gDoc.bannedFileIds;
    CaptureRenderPrintJob(inputs->print);
    {
        // The document's layers are read during the voice copy, so their mutex is held until it
        // ends.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        CopyBounceVoices(gEngine, gDoc.layers, *inputs);
    }
    const auto task = [inputs] {
        // The result is posted before the done flag is set, so whoever sees the flag can already
        // find the result.
        PostBounceResult(RunBounceJob(*inputs, gApp.busyTask.cancelRequested, gApp.busyTask.progress));
        gApp.busyTask.done.store(true);
    };
    return BeginBusyTask("Bouncing to clip\u2026", task, true, 0.0f);
}

bool TakeFinishedBounce() {
    BounceJobResult result;
    // The busy test comes first, so a result is left waiting while any busy task still runs.
    if (gApp.busyTask.busy.load() || !TakeBounceResult(result)) return false;
    // Tested before the empty path, because a cancelled run leaves no file either and would
    // otherwise be reported as a failure.
    if (result.cancelled) {
        ShowStatusToast(gApp.statusToast, "Bounce cancelled - nothing was written", kBounceToastSeconds,
                        ToastTone::Refused);
        return false;
    }
    if (result.path.empty()) {
        ShowStatusToast(gApp.statusToast, "Bounce failed: " + result.failure, kBounceToastSeconds, ToastTone::Failed);
        return false;
    }
    // The Clip replaces the events the bounce rendered, or nothing: when they are no longer where
    // they were, the file goes rather than lie beside a project it does not match.
    if (!StillTheBouncedEvents(result.eventIndices, result.events)) {
        ::unlink(result.path.c_str());
        std::printf("[Audio] bounce not placed: its events changed while it rendered\n");
        ShowStatusToast(gApp.statusToast, "Bounce not placed: its events changed while it rendered - try again",
                        kBounceToastSeconds, ToastTone::Failed);
        return false;
    }
    // The indices come from the result, not from the current selection, so what is replaced is
    // what was rendered.
    const std::set<int> selection(result.eventIndices.begin(), result.eventIndices.end());
    // The snapshot follows the last check that can refuse, so a refused bounce adds no undo step,
    // and it precedes the replacement, so undo brings the old events back.
    PushUndoSnapshot("Bounce to Clip");
    const int index = ReplaceSelectionWithClip(selection, result.path, result.start);
    SeekEngine(gEngine, gApp.playhead);
    SelectEventAlone(gApp, index);
    gApp.selectionChanged = true;
    gApp.projectDirty = true;
    ShowStatusToast(gApp.statusToast, "Bounced to " + ShortFolderText(PathParent(result.path)), kBounceToastSeconds,
                    ToastTone::Success);
    std::printf("[Audio] bounced %zu event(s) to %s\n", selection.size(), result.path.c_str());
    return true;
}
