#pragma once
// What a freshly read preferences file implies for the rest of the program.

#include "app/prefs/preference_keys.h"

// After the values were read: seeds the spatial values of files older than the diffusion key,
// sets up the monitor output, loads the device's channel map, applies the automatic font preset,
// drops recent projects that no longer exist (saving at once when any went), switches off what
// starts off in every run and hands the library folders to the library.
void ApplyLoadedPrefs(const PrefsReadState& state);
