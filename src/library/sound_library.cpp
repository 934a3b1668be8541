/*
 * Holds the shared library and pending-folder list, and looks a folder up in both by exact string,
 * so differing case counts as another folder.
 */
#include "library/sound_library.h"

SoundLibrary gLibrary;
std::vector<PendingLibraryFolder> pendingLibraryFolders;

bool IsLibraryFolderKnown(const SoundLibrary& library, const std::string& folder) {
    for (const LibraryPalette& palette : library.palettes) {
        if (palette.folder == folder) return true;
    }
    for (const PendingLibraryFolder& pending : pendingLibraryFolders) {
        if (pending.folder == folder) return true;
    }
    return false;
}
