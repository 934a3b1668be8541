#include "app/engine/recipe_previews.h"

void StartRecipePreviewRender(const EventPreset& recipe) { (void)recipe; }

void PruneRecipePreviews() {}
