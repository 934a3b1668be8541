#pragma once
// The preferences file: one key=value line per setting in the per-user folder, read once on the
// first frame and written whole, atomically, after every change.

#include <string>
#include <string_view>
#include <vector>

#include "app/prefs/preference_keys.h"
#include "app/state/app_state.h"

// Per-user folder + "/com.quorvane.prefs", the folder created when missing (errors ignored);
// empty without a per-user folder, and then nothing is read or written.
std::string GetPrefsPath();

// Reads the file into the application state and the other singletons, then applies what the
// values imply: spatial seeding, monitor set-up, channel map, fonts, recent projects, switches
// that start off, library folders. Without a readable file every value keeps its default and
// nothing is applied.
void LoadPrefs();

// Writes the file from the current values. Does nothing before the first LoadPrefs, without a
// path, or when the temporary file cannot be written (the old file then stays).
void SavePrefs();

// Stores every line of a preferences text into the bound fields; the lists and the flags that
// the apply phase needs go into state. Unknown keys and lines without '=' are ignored.
void ReadPrefsText(std::string_view text, PrefsReadState& state);

// Stores the values a deferred read kept in state.lockedValues; the caller holds the engine mutex.
void StoreLockedPrefValues(PrefsReadState& state);

// The whole preferences text of the current values, in the file's key order.
std::string BuildPrefsText();

// True when a recent-project path may be kept: not empty, holding '/' or '\', and no byte below
// 0x20 other than tab.
bool IsRecentProjectPathValid(std::string_view path);

// Puts path at the front of the recent list (an equal entry moves there), keeps the ten newest and
// marks the recent menu for a rebuild. An invalid path is ignored. Does not save.
void AddRecentProject(AppState& app, const std::string& path);

// A "libraryEx" value: folder, inProject and group joined by '|'. The last two fields are taken
// from the right, so a folder holding '|' reads back whole. With fewer than two bars the folder is
// the text before the first one, inProject true and group -1.
PendingLibraryFolder ParseLibraryExValue(std::string_view value);
std::string FormatLibraryExValue(const std::string& folder, bool inProject, int group);
