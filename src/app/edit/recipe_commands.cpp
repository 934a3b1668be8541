/*
 * Moves recipes between the Recipes folder, the in-memory RecipeList and the events of the open
 * project. Saving writes a file and starts a preview; the list only changes when ScanRecipeFolder
 * reads the folder again, so indices into it hold only until the next scan. Placing or applying a
 * recipe takes an undo snapshot, copies the preset onto an event and then follows one of two
 * paths: a Clip gets its layer at once, while a Bed gets its layers synced and its audio left to
 * the busy task.
 */
#include "app/edit/recipe_commands.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/edit/clip_file_commands.h"
#include "app/edit/event_commands.h"
#include "app/engine/clip_layers.h"
#include "app/engine/recipe_previews.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/source/waveform_overview.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "library/generate/bed_layers.h"
#include "library/records/sound_library.h"
#include "library/scan/stored_weights.h"
#include "project/preset_files.h"
#include "project/project_document.h"
#include "project/recipe_file.h"

namespace {


// Reports one reason in three places: console, toast and the optional error string. It returns
// false so that SaveRecipe can return the call directly.
bool FailRecipeSave(const std::string& reason, std::string* error) {
    std::printf("[Recipe] %s\n", reason.c_str());
    ShowStatusToast(gApp.statusToast, "Recipe not saved: " + reason, 6.0f, ToastTone::Failed);
    if (error) *error = reason;
    return false;
}

// A placed Clip takes its length from its layer and sounds at once.
void FinishPlacedClip(int row) {
    // The layer must exist before the loop below, which copies the duration of the first layer
    // belonging to this event.
    RebuildClipLayer(gDoc, row);
    Event& clip = gDoc.events[row];
    LoadWaveformOverview(clip.pinnedFile);
    for (const Layer& layer : gDoc.layers) {
        if (layer.eventIdx == row) {
            clip.duration = layer.duration;
            break;
        }
    }
    RefreshAfterEventEdit(row);
    SeekEngine(gEngine, gApp.playhead);
}

// A placed Bed keeps stored weights; without them each file's weight comes from the library (-1
// when the library does not know it). Its audio is loaded by the Bed loader.
void FinishPlacedBed(int row) {
    Event& bed = gDoc.events[row];
    if (bed.pinnedFiles.empty()) return;
    // Weights that came with the recipe are left alone. The lookup runs only when there are none,
    // and a file without a matching entry in pinnedFileIds is looked up with an empty id.
    if (bed.bedLayerWeight.empty()) {
        bed.bedLayerWeight.assign(bed.pinnedFiles.size(), -1.0f);
        for (std::size_t k = 0; k < bed.pinnedFiles.size(); ++k) {
            const std::string id = k < bed.pinnedFileIds.size() ? bed.pinnedFileIds[k] : std::string();
            bed.bedLayerWeight[k] = FindStoredWeight(bed.pinnedFiles[k], id, &gLibrary.palettes, false);
        }
    }
    bed.locked = true;
    SyncBedLayers(gDoc, row);
    // Hands the event over by its index, after its layers have been synced.
    gApp.busyTask.pendingBedEvent = row;
}

}  // namespace

bool SaveRecipe(const EventPreset& p, std::string* error) {
    const std::string folder = GetRecipesDir();
    if (folder.empty()) return FailRecipeSave("there is no Documents folder to keep recipes in", error);
    std::string path;
    std::string reason;
    if (!WritePresetFile(folder, SanitiseRecipeFileName(p), kRecipeExtension, FixedTextView(p.name),
                         BuildRecipeFileText(p), path, reason)) {
        return FailRecipeSave(reason, error);
    }
    // Reached only when the file was written, so a failed save starts no preview.
    StartRecipePreviewRender(p);
    return true;
}

void ScanRecipeFolder(std::vector<std::string>* problems) {
    // Emptied before loading, so recipes whose files are gone drop out. References and indices
    // into the old list are no longer good after this.
    RecipeList.clear();
    std::vector<std::string> damaged;
    LoadRecipesFolder(GetRecipesDir(), RecipeList, GetFileIdRegistry(), &damaged);
    if (problems) {
        for (const std::string& path : damaged) problems->push_back(DescribeDamagedPresetFile(PathFileName(path)));
    }
    PruneRecipePreviews();
}

void PlaceRecipe(int i) {
    if (i < 0 || i >= static_cast<int>(RecipeList.size())) return;
    const EventPreset& recipe = RecipeList[i];
    PushUndoSnapshot("Place Recipe");
    LockEngine();
    const int row = AddEvent(gDoc, gApp.playhead, recipe.shape, kPlacedWeightCenter);
    UnlockEngine();
    Event& event = gDoc.events[row];
    ApplyPresetToEvent(event, recipe);
    // Set again after the preset is applied, so the event stands at the playhead whatever the
    // preset wrote.
    event.time = gApp.playhead;
    gDoc.eventsEditGeneration.fetch_add(1);
    SelectEventAlone(gApp, row);
    if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') {
        FinishPlacedClip(row);
    } else if (event.shape == kShapeBed) {
        FinishPlacedBed(row);
    }
}

void ApplyRecipeToEvent(int eventIndex, int i) {
    if (eventIndex < 0 || eventIndex >= static_cast<int>(gDoc.events.size())) return;
    if (i < 0 || i >= static_cast<int>(RecipeList.size())) return;
    if (RefuseLayerEditWhileBusy()) return;
    // A copy, unlike the reference in PlaceRecipe, so the steps below do not depend on RecipeList
    // staying as it is. All refusals come before the snapshot, so a refused call leaves no undo
    // step.
    const EventPreset recipe = RecipeList[i];
    PushUndoSnapshot("Apply Recipe");
    Event& event = gDoc.events[eventIndex];
    const float time = event.time;
    {
        // A build reads the events under the layers mutex.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        ApplyPresetToEvent(event, recipe);
        event.time = time;
        CopyFixedText(event.presetName, FixedTextView(recipe.name));
    }
    gDoc.eventsEditGeneration.fetch_add(1);
    gApp.projectDirty = true;
    if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') {
        RebuildClipAfterFileChange(eventIndex);
    } else if (event.shape == kShapeBed) {
        event.locked = true;
        SyncBedLayers(gDoc, eventIndex);
        // Only raises the request; the Bed's audio is built later, whereas the Clip branch above
        // rebuilds directly.
        gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    }
}

bool SaveEventAsRecipe(int eventIndex, const char* name) {
    if (!name || name[0] == '\0') return false;
    if (eventIndex < 0 || eventIndex >= static_cast<int>(gDoc.events.size())) return false;
    EventPreset preset = MakeEventPresetFromEvent(gDoc.events[eventIndex]);
    CopyFixedText(preset.name, name);
    if (!SaveRecipe(preset)) return false;
    ScanRecipeFolder();
    // The event takes the name only once the recipe is on disk, so a failed save leaves the event
    // unchanged.
    CopyFixedText(gDoc.events[eventIndex].presetName, name);
    gApp.projectDirty = true;
    return true;
}

void DeleteRecipe(int i) {
    if (i < 0 || i >= static_cast<int>(RecipeList.size())) return;
    const EventPreset recipe = RecipeList[i];
    DeleteRecipePreview(recipe);
    if (!recipe.filePath.empty()) {
        std::error_code error;
        // The error_code overload reports failure instead of throwing, and the result is ignored:
        // the rescan below lists whatever the folder then holds.
        std::filesystem::remove(recipe.filePath, error);
    }
    ScanRecipeFolder();
}
