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
