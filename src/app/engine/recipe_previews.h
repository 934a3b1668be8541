#pragma once
// Recipe previews: the short render of a saved recipe, kept as "<name>_preview.wav" beside the
// recipe file (in the Recipes folder for a recipe made here), its thread, pruning and playback.
//
// Design note: the preview thread. One thread slot, started and joined only on the UI thread:
// a save joins the render still running before it starts the next, and quitting joins it. The
// thread gets shared copies of the recipe and of the library's palettes, so it reads nothing the
// UI changes. recipePreviewBusy is raised on the UI thread before the thread starts and lowered by
// the thread when it ends; pruning, on the UI thread, does nothing while it is raised, so a scan
// right after a save can never remove the temporary file or the fresh preview of the render.
//
// Pruning removes only what the renders make: ".tmp" leftovers and "_preview.wav" files whose
// recipe is gone. Other files in the Recipes folder may be the user's own and stay.

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "project/event_presets.h"

struct SoundLibrary;

// True from the start of a preview render until its thread ends. Raised by the UI thread, lowered
// by the preview thread, read by pruning.
extern std::atomic<bool> recipePreviewBusy;

// True when the preview path is not empty and something exists there.
bool RecipePreviewExists(const EventPreset& p);

// Removes the preview file, when there is one (deleting a recipe).
void DeleteRecipePreview(const EventPreset& p);

// Body of the preview thread: renders the preview of recipe from library, then lowers
// recipePreviewBusy and lets go of both copies.
void RecipePreviewThreadProc(std::shared_ptr<const EventPreset> recipe, std::shared_ptr<const SoundLibrary> library);

// Starts the render of the recipe's preview on the preview thread (UI thread; the last step of a
// save). The render still running is joined first. Nothing is started while the library is being
// scanned. A thread that cannot start is logged; the recipe file stays saved.
void StartRecipePreviewRender(const EventPreset& recipe);

// Waits for the running preview render, if any (UI thread: a save and quitting).
void JoinRecipePreviewThread();

// Removes the previews of recipes no longer in RecipeList and the leftovers of interrupted renders
// from the Recipes folder; nothing while a preview renders. The end of every recipe folder scan.
void PruneRecipePreviews();

// The deletion pass of pruning on folder: ".tmp" files (unless a preview renders) and ".wav" files
// whose stem ends in "_preview" and is not in keep. Links are removed, never followed; folders and
// everything else stay. Removal errors are ignored.
void CleanPreviewFiles(const std::set<std::string>& keep, const std::string& folder);

// Reads the preview for playback: at most its first minute, the mean of its channels per frame,
// with its rate. False without a preview path, for a file that is not a regular file or does not
// open as sound, has 0 or more than 64 channels, no frames or no rate, and when nothing was read.
bool LoadRecipePreview(const EventPreset& p, std::vector<float>& samples, int& sampleRate);

// Plays the recipe's preview through the playback engine (the Trace tab's preview button), the
// one playing stopping first. False when there is no preview to load.
bool PlayRecipePreview(const EventPreset& p);
