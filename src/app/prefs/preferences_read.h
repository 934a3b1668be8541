#pragma once
// Reading the preferences file: one key=value line per setting in the per-user folder, read
// once on the first frame; unknown keys are ignored.

#include <string_view>

#include "app/prefs/preference_keys.h"

// Reads the file into the application state and the other singletons, then applies what the
// values imply: spatial seeding, monitor set-up, channel map, fonts, recent projects, switches
// that start off, library folders. Without a readable file every value keeps its default and
// nothing is applied.
void LoadPrefs();

// Stores every line of a preferences text into the bound fields; the lists and the flags that
// the apply phase needs go into state. Unknown keys and lines without '=' are ignored.
void ReadPrefsText(std::string_view text, PrefsReadState& state);

// Stores the values a deferred read kept in state.lockedValues; the caller holds the engine mutex.
void StoreLockedPrefValues(PrefsReadState& state);
