#pragma once
// The sound library and the folders waiting to join it.

#include <string>
#include <vector>

#include "library/library_records.h"

// A library folder to be added and scanned.
struct PendingLibraryFolder {
    std::string folder;
    bool inProject = true;
    int group = -1;
};

// Interim: the palette list only, until the sound library lands.
struct SoundLibrary {
    std::vector<LibraryPalette> palettes;  // library order
};

// The sound library, built before main runs and alive until exit.
extern SoundLibrary gLibrary;

// Folders named by the preferences and the demo content, emptied by the library as it takes them.
// UI thread only.
extern std::vector<PendingLibraryFolder> pendingLibraryFolders;

// True when a palette has exactly this folder or the pending list already holds it.
bool IsLibraryFolderKnown(const SoundLibrary& library, const std::string& folder);
