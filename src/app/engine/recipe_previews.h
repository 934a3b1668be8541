#pragma once
// Recipe previews: the short render of a saved recipe kept beside the recipe file.

#include "project/event_presets.h"

// Starts the render of the recipe's preview on the preview thread.
// Interim: previews are not rendered yet; nothing is started.
void StartRecipePreviewRender(const EventPreset& recipe);

// Removes preview files whose recipe is gone from the RecipeList.
// Interim: nothing is removed until previews are rendered.
void PruneRecipePreviews();
