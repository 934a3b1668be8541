#pragma once
// Saving, listing and placing recipes on the open project (UI thread).

#include <string>
#include <vector>

#include "project/event_presets.h"

// Writes the recipe into the Recipes folder (see WritePresetFile: a file holding another recipe is
// never replaced) and starts its preview render. False, with the reason in error and on the status
// toast, when there is no Recipes folder or the folder or file cannot be written. The caller then
// runs ScanRecipeFolder.
bool SaveRecipe(const EventPreset& p, std::string* error = nullptr);

// Rebuilds RecipeList from the Recipes folder, sorted by name, then prunes stale previews.
// problems, when given, receives a line per damaged file (DescribeDamagedPresetFile).
void ScanRecipeFolder(std::vector<std::string>* problems = nullptr);

// Command: adds recipe i of RecipeList as a new event at the playhead and selects it alone. A Clip
// gets its layer and voices; a Bed with files gets its layers and is handed to the Bed loader. An
// index outside the list does nothing (no undo step).
void PlaceRecipe(int i);

// Command: applies recipe i of RecipeList to event eventIndex with an undo step; the event keeps
// its time and takes the recipe's name as presetName. A Clip with a file gets its clip layer again
// at once (and that layer's length); a Bed is locked and its layers follow its files. Invalid
// indices do nothing; while a build runs it is refused with a toast.
void ApplyRecipeToEvent(int eventIndex, int i);

// Saves event eventIndex as a recipe named name (SaveRecipe, then ScanRecipeFolder) and makes it
// the event's presetName. False, saving nothing, for an empty name or an invalid index, and when
// the save fails.
bool SaveEventAsRecipe(int eventIndex, const char* name);

// Deletes recipe i of RecipeList: its preview, its file (when it is still there) and then rescans
// the folder. An index outside the list does nothing.
void DeleteRecipe(int i);
