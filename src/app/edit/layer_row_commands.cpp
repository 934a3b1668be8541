/*
 * Carries out what the user does on a layer row: changing its sound, hearing it alone, and setting
 * its level, mute, ban, folding or channel layout. Sound changes go through StartLayerSoundChange,
 * which takes the undo step and hands one of three task bodies to the busy-task worker; the body
 * edits the layer, renders its event again and reports done. The other commands edit gDoc
 * directly, then raise layersEditGeneration, refresh the voices or request a build as the edit
 * needs. When both are held, gDoc.layersMutex comes before gEngine.mutex.
 */
#include "app/edit/layer_row_commands.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <mutex>

#include "app/edit/pin_ban_commands.h"
#include "app/engine/busy_task_control.h"
#include "app/engine/clip_layers.h"
#include "app/engine/voice_mutes.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/export_edit_guard.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/gain_normalisation.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "foundation/clamp.h"
#include "foundation/text_helpers.h"
#include "library/generate/sound_swap.h"
#include "library/records/channel_interpret_overrides.h"
#include "library/records/multi_mono_groups.h"
#include "library/records/sound_history.h"
#include "library/records/sound_library.h"
#include "picture/video/video_reference.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

constexpr float kMinLayerDb = -24.0f;
constexpr float kMaxLayerDb = 6.0f;
constexpr float kSilentLayerDb = -60.0f;
// Just above the top of the dB range: +6 dB is a factor of about 1.995.
constexpr float kMaxUserVolume = 2.0f;

// Takes no lock itself; the busy-task code calls it with the layers mutex held.
bool IsRowLayer(int index) { return index >= 0 && index < static_cast<int>(gDoc.layers.size()); }

bool IsRowEvent(int index) { return index >= 0 && index < static_cast<int>(gDoc.events.size()); }

// Unbans the layer's file and lets the layer sound again.
void RestoreBannedLayer(int layerIndex) {
    std::string path;
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        path = gDoc.layers[layerIndex].filepath;
        gDoc.layers[layerIndex].muted = false;
    }
    UnbanFile(gDoc, path);
    gDoc.layersEditGeneration.fetch_add(1);
    // Comes after the flag is cleared and the file unbanned, because the voices are brought in
    // line with the project's mutes as they stand at this call.
    ApplyProjectMutesToVoices();
}

// Each task body calls this on every path, even when the layer index was bad or there was no sound
// to step to; otherwise the busy task would never be reported as done.
void FinishBusyTask() { gApp.busyTask.done.store(true); }

// A delivery change: the plan is made again on the next frame.
void DeliveryChanged() {
    gApp.deliverySummary.hash = -1;
    gApp.projectDirty = true;
    gDoc.layersEditGeneration.fetch_add(1);
}

}  // namespace

// Only the sound itself is replaced: the layer keeps its id, event, start time and userVolume. No
// lock is taken here, so the caller holds the layers mutex.
void ApplySoundHistoryEntry(Layer& layer, const SoundHistoryEntry& entry) {
    layer.name = entry.name;
    layer.filepath = entry.filepath;
    layer.fileId = entry.fileId;
    layer.sourceOffset = entry.sourceOffset;
    layer.sourceDuration = entry.sourceDuration;
    layer.fadeIn = entry.fadeIn;
    layer.fadeOut = entry.fadeOut;
    layer.audioSyncOffset = entry.audioSyncOffset;
    layer.muted = false;
}

// The event index is read under the layers mutex, which the task bodies already hold; this works
// because the mutex is recursive. The seek comes last, so that it meets the voices of the finished
// refresh.
void RerenderLayerEvent(int layerIndex, float playhead) {
    int eventIndex = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        if (IsRowLayer(layerIndex)) eventIndex = gDoc.layers[layerIndex].eventIdx;
    }
    RefreshAfterEventEdit(eventIndex);
    CheckRenderCacheIntegrity();
    SeekEngine(gEngine, playhead);
}

void StepLayerSoundBack(int layerIndex, float playhead) {
    {
        // Held through the re-render too, so no build runs between the change and its voices.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        if (IsRowLayer(layerIndex)) {
            Layer& layer = gDoc.layers[layerIndex];
            int target = layer.historyCursor - 1;
            // A negative cursor means the layer plays its live sound, which is not yet in the
            // history. With entries A and B and live sound C, the push gives A, B, C and the
            // target is index 1, B. Stepping back again goes from cursor 1 to 0, A; from there the
            // target is -1 and nothing changes. A history that holds only the pushed entry also
            // gives -1.
            if (layer.historyCursor < 0) {
                // The live sound becomes the newest entry; the one before it is the target.
                PushLayerSwapHistory(layer);
                target = static_cast<int>(layer.soundHistory.size()) - 2;
            }
            if (target >= 0 && target < static_cast<int>(layer.soundHistory.size())) {
                layer.historyCursor = target;
                ApplySoundHistoryEntry(layer, layer.soundHistory[target]);
                gDoc.layersEditGeneration.fetch_add(1);
                RerenderLayerEvent(layerIndex, playhead);
            }
        }
    }
    FinishBusyTask();
}

void StepLayerSoundForward(int layerIndex, float playhead) {
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        // The check keeps the cursor inside soundHistory before it is raised. After stepping back
        // from C to B in A, B, C, the cursor goes from 1 to 2 and C returns, because the step back
        // had saved it.
        if (IsRowLayer(layerIndex) && CanStepSoundForward(gDoc.layers[layerIndex])) {
            Layer& layer = gDoc.layers[layerIndex];
            layer.historyCursor += 1;
            ApplySoundHistoryEntry(layer, layer.soundHistory[layer.historyCursor]);
            gDoc.layersEditGeneration.fetch_add(1);
            RerenderLayerEvent(layerIndex, playhead);
        }
    }
    FinishBusyTask();
}

void LoadNextLayerSound(int layerIndex, float playhead) {
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        // The generation and the render follow only a successful swap; when no new sound is found,
        // the voices are left alone.
        if (SwapLayerSound(gDoc, layerIndex, gLibrary)) {
            gDoc.layersEditGeneration.fetch_add(1);
            RerenderLayerEvent(layerIndex, playhead);
        }
    }
    FinishBusyTask();
}

bool StartLayerSoundChange(int stepBackLayer, int stepForwardLayer, int nextSoundLayer) {
    // The worker must not read the playhead, which the UI thread keeps moving.
    const float playhead = gApp.playhead;
    std::function<void()> task;
    const char* message = "Switching layer…";
    // Index 0 is a real layer, so a choice that was not made must be passed as a negative number.
    if (stepBackLayer >= 0) {
        task = [stepBackLayer, playhead] { StepLayerSoundBack(stepBackLayer, playhead); };
    } else if (stepForwardLayer >= 0) {
        task = [stepForwardLayer, playhead] { StepLayerSoundForward(stepForwardLayer, playhead); };
    } else if (nextSoundLayer >= 0) {
        task = [nextSoundLayer, playhead] { LoadNextLayerSound(nextSoundLayer, playhead); };
        message = "Loading next sound…";
    } else {
        return false;
    }
    // Taken before the task starts, because the worker may change the layer as soon as it runs and
    // the snapshot must hold the old sound.
    PushUndoSnapshot("Change Sound");
    return BeginBusyTask(message, std::move(task), false, -1.0f);
}

void ToggleLayerAudition(int layerIndex) {
    // Tested before the range check, so an audition can still be ended when its layer index is no
    // longer valid. Playback is not stopped; the isolation is simply lifted.
    if (layerIndex == gApp.auditionLayer) {
        gEngine.isolatedVoice.store(-1);
        gApp.lastAuditionLayer = gApp.auditionLayer;
        gApp.auditionLayer = -1;
        return;
    }
    if (!IsRowLayer(layerIndex)) return;
    int voice = -1;
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        // The engine isolates by position in its voice list, not by layer, so the layer's first
        // voice is looked up under the engine mutex.
        for (int v = 0; v < static_cast<int>(gEngine.voices.size()); ++v) {
            if (gEngine.voices[v].layerIndex == layerIndex) {
                voice = v;
                break;
            }
        }
    }
    // Returns before any state is written, so an audition already running goes on.
    if (voice < 0) return;
    const float start = gDoc.layers[layerIndex].startTime;
    // The voice is isolated and the engine moved to the layer's start before playing is raised, so
    // a stopped engine does not start with the full mix or at the old position.
    gEngine.isolatedVoice.store(voice);
    gApp.auditionLayer = gApp.lastAuditionLayer = layerIndex;
    SeekEngine(gEngine, start);
    gEngine.playing.exchange(true);
    gApp.playing = true;
    gApp.playhead = start;
    if (shownVideo.loaded) {
        SeekVideo(shownVideo, start);
        // Turns timeline time into time within the picture: a layer at 12 s with the video placed
        // at 10 s gives 2 s. A start before or after the picture only seeks and does not play it.
        const float videoTime = start - shownVideo.videoStartTime;
        if (videoTime >= 0.0f && videoTime <= shownVideo.duration) PlayVideo(shownVideo);
    }
}

bool IsLayerBanned(const Layer& layer) {
    // A layer without a file is never banned, whatever the list holds.
    return !layer.filepath.empty() && ContainsString(gDoc.bannedFiles, layer.filepath);
}

void MuteBannedLayer(int layerIndex) {
    if (!IsRowLayer(layerIndex)) return;
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        Layer& layer = gDoc.layers[layerIndex];
        // Returning for a layer that is already muted makes repeated calls cheap: the generation
        // is not raised and the voices are not touched again.
        if (!IsLayerBanned(layer) || layer.muted) return;
        layer.muted = true;
    }
    gDoc.layersEditGeneration.fetch_add(1);
    ApplyProjectMutesToVoices();
}

void ToggleLayerMute(int layerIndex) {
    // Checked before the undo step, so a refused click leaves nothing to undo. A banned layer gets
    // its sound back through like or dislike, which lift the ban as well.
    if (!IsRowLayer(layerIndex) || IsLayerBanned(gDoc.layers[layerIndex])) return;
    PushUndoSnapshot("Mute Layer");
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        Layer& layer = gDoc.layers[layerIndex];
        layer.muted = !layer.muted;
    }
    gDoc.layersEditGeneration.fetch_add(1);
    ApplyProjectMutesToVoices();
}

float LayerVolumeDb(const Layer& layer) {
    return layer.userVolume > 0.001f ? 20.0f * std::log10(layer.userVolume) : kSilentLayerDb;
}

void SetLayerVolumeDb(int layerIndex, float dB) {
    if (!IsRowLayer(layerIndex) || EditRefusedByExport(gApp)) return;
    // NaN counts as the lowest level. 0 dB gives a userVolume of 1, and -24 dB about 0.063.
    const float level = dB == dB ? ClampFloat(dB, kMinLayerDb, kMaxLayerDb) : kMinLayerDb;
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    Layer& layer = gDoc.layers[layerIndex];
    layer.userVolume = ClampFloat(std::pow(10.0f, level / 20.0f), 0.0f, kMaxUserVolume);
    // The base gain the render gives the layer, peak limit included, and every voice normalised
    // from its base as a build ends (the layer's event is held to unit power, the timeline to its
    // ceiling), so no level jumps when the project is built again.
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    for (Voice& voice : gEngine.voices) {
        if (voice.layerIndex == layerIndex) voice.baseGain = LayerVoiceGain(layer, voice);
    }
    // Runs after the loop because it works from the base gains just written. It can change voices
    // of other layers too, as they share the event's and the timeline's limits.
    NormalizeVoiceGainsLocked(gEngine, true);
    gApp.projectDirty = true;
}

void ToggleLayerLike(int layerIndex) {
    if (!IsRowLayer(layerIndex)) return;
    const Layer& layer = gDoc.layers[layerIndex];
    if (!IsRowEvent(layer.eventIdx) || layer.filepath.empty()) return;
    PushUndoSnapshot("Like");
    Event& event = gDoc.events[layer.eventIdx];
    const std::string path = layer.filepath;
    const std::string fileId = layer.fileId;
    // A liked file is only unpinned: it is not banned, and the layer keeps playing it.
    if (ContainsString(event.pinnedFiles, path)) {
        UnpinEventFile(event, path);
        return;
    }
    // The ban is lifted before the file is pinned, so that it does not end up both banned and
    // pinned.
    if (IsLayerBanned(layer)) RestoreBannedLayer(layerIndex);
    PinEventFile(event, path, fileId);
}

void ToggleLayerDislike(int layerIndex) {
    if (!IsRowLayer(layerIndex)) return;
    const Layer& layer = gDoc.layers[layerIndex];
    if (layer.filepath.empty()) return;
    PushUndoSnapshot("Dislike");
    // Disliking a banned file only lifts the ban; an earlier like does not come back, since the
    // pin was removed when the file was banned.
    if (IsLayerBanned(layer)) {
        RestoreBannedLayer(layerIndex);
        return;
    }
    const std::string path = layer.filepath;
    const std::string fileId = layer.fileId;
    // A layer without a valid event can still have its file banned; only the unpinning is skipped.
    if (IsRowEvent(layer.eventIdx)) UnpinEventFile(gDoc.events[layer.eventIdx], path);
    BanFile(gDoc, path, fileId);  // mutes every layer that plays the file
    gDoc.layersEditGeneration.fetch_add(1);
    ApplyProjectMutesToVoices();
}

void ToggleLayerNeverFold(int layerIndex) {
    if (!IsRowLayer(layerIndex)) return;
    PushUndoSnapshot("Never Fold");
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        Layer& layer = gDoc.layers[layerIndex];
        // Switching this on replaces a chosen fold target, and switching it off leads to free
        // folding, not back to that target.
        layer.foldPin = layer.foldPin == kFoldPinNever ? kFoldPinNone : kFoldPinNever;
        layer.foldTarget = -1;
    }
    DeliveryChanged();
}

void ToggleLayerFoldTarget(int layerIndex, int targetLayerIndex) {
    if (!IsRowLayer(layerIndex) || !IsRowLayer(targetLayerIndex) || layerIndex == targetLayerIndex) return;
    PushUndoSnapshot("Fold Target");
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        Layer& layer = gDoc.layers[layerIndex];
        // The target is kept by layer id, since a row index would point at another layer once the
        // list changes. With id 7 chosen, picking the row of id 7 again frees the layer, while
        // picking id 9 moves the target there.
        const int targetId = gDoc.layers[targetLayerIndex].id;
        if (layer.foldPin == kFoldPinTarget && layer.foldTarget == targetId) {
            layer.foldPin = kFoldPinNone;
            layer.foldTarget = -1;
        } else {
            layer.foldPin = kFoldPinTarget;
            layer.foldTarget = targetId;
        }
    }
    DeliveryChanged();
}

int LayerChannelLayout(const std::string& path) {
    for (const LibraryPalette& palette : gLibrary.palettes) {
        for (const LibraryFile& file : palette.files) {
            // The first match in palette order decides. A result of 0 can mean a file stored with
            // 0 as well as an unknown path.
            if (file.path == path) return file.interpret;
        }
    }
    return 0;
}

int LayerFileChannels(const std::string& path) {
    RebuildFileInfoIndex(gLibrary);
    // Uses find because indexing with an unknown path would add an empty entry to the index.
    const auto found = gLibrary.fileInfo.find(path);
    return found == gLibrary.fileInfo.end() ? 0 : found->second.channels;
}

bool SetLayerChannelLayout(int layerIndex, int interpret) {
    if (!IsRowLayer(layerIndex) || interpret < 0 || interpret > 3) return false;
    const std::string path = gDoc.layers[layerIndex].filepath;
    // An unchanged value stops here, so choosing the current layout again does not cost a full
    // build. For a path the library does not hold, 0 counts as unchanged.
    if (path.empty() || interpret == LayerChannelLayout(path)) return false;
    if (!SetFileChannelInterpret(gLibrary, path, interpret)) return false;
    // The layout belongs to the file and not to this layer, so other events that use the same file
    // are affected; the request therefore covers the whole project.
    gApp.buildRequest.mode = kUnlockAndBuildAll;
    return true;
}
