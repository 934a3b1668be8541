#include "app/state/globals.h"

// The globals whose own files have nothing else to hold them.
std::vector<EventPreset> RecipeList;
std::vector<Chain> ChainList;
