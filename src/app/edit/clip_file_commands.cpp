/*
 * Swaps the audio behind a Clip event in the global document and brings what hangs on it back in
 * step. ReplaceClipFile does the asking and refusing, takes the undo step and writes the pinned
 * path and id, then hands over to RebuildClipAfterFileChange. That one works from the event's
 * fields, so they must be written before it is called.
 */
#include "app/edit/clip_file_commands.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "app/edit/clip_bed_commands.h"
#include "app/engine/clip_layers.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/source/waveform_overview.h"
#include "foundation/file_identity.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"

namespace {

bool IsClipEvent(int eventIndex) {
    return eventIndex >= 0 && eventIndex < static_cast<int>(gDoc.events.size()) &&
           gDoc.events[eventIndex].shape == kShapeClip;
}

constexpr const char* kBusyToast = "A build is running - try again when it ends";
constexpr float kBusyToastSeconds = 4.0f;

}  // namespace

bool RefuseLayerEditWhileBusy() {
    if (!gApp.busyTask.busy.load()) return false;
    ShowStatusToast(gApp.statusToast, kBusyToast, kBusyToastSeconds, ToastTone::Refused);
    return true;
}

void RebuildClipAfterFileChange(int eventIndex) {
    if (!IsClipEvent(eventIndex)) return;
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        gDoc.layers.erase(std::remove_if(gDoc.layers.begin(), gDoc.layers.end(),
                                         [eventIndex](const Layer& layer) { return layer.eventIdx == eventIndex; }),
                          gDoc.layers.end());
        // Raised even when no layer matched, and inside the lock, so the new generation goes with
        // the shortened list.
        gDoc.layersEditGeneration.fetch_add(1);
    }
    RebuildClipLayer(gDoc, eventIndex);
    Event& clip = gDoc.events[eventIndex];
    LoadWaveformOverview(clip.pinnedFile);
    // The first layer of the event gives the length; this must follow RebuildClipLayer, as the old
    // layers are gone by now.
    for (const Layer& layer : gDoc.layers) {
        if (layer.eventIdx == eventIndex) {
            clip.duration = layer.duration;
            break;
        }
    }
    RefreshAfterEventEdit(eventIndex);
    CheckRenderCacheIntegrity();
    SeekEngine(gEngine, gApp.playhead);
}

bool ReplaceClipFile(int eventIndex) {
    if (!IsClipEvent(eventIndex) || !gApp.openFileDialog || RefuseLayerEditWhileBusy()) return false;
    const std::string path = gApp.openFileDialog("Replace Audio File", "wav");
    // The index is checked again because the event list may differ once the dialog returns.
    if (path.empty() || !IsClipEvent(eventIndex)) return false;
    // Cutting the path could name another file: refuse it whole.
    if (path.size() >= sizeof(Event::pinnedFile)) {
        ShowStatusToast(gApp.statusToast, kPathTooLongToast, kPathTooLongSeconds);
        return false;
    }
    // Taken after the last refusal and before the first write, so the step holds the old file and
    // a refused call leaves none.
    PushUndoSnapshot("Replace Clip File");
    Event& clip = gDoc.events[eventIndex];
    CopyFixedText(clip.pinnedFile, path);
    clip.pinnedFileId = GetFileId(path).id;
    clip.pinned = true;
    RebuildClipAfterFileChange(eventIndex);
    gApp.projectDirty = true;
    return true;
}
