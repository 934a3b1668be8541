/*
 * Defines the one shared recipe list, empty until something fills it.
 */
#include "project/recipe_list.h"

std::vector<EventPreset> RecipeList;
