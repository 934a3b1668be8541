#pragma once
// The saved recipes, as the recipe folder scan loads them.

#include <vector>

#include "project/event_presets.h"

// Sorted by name; entry i is what the Place Recipe menu shows as its i-th entry.
extern std::vector<EventPreset> RecipeList;
