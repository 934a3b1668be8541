#pragma once
// Scanning a library folder into a palette on the library's scan thread.

#include <string>

#include "library/sound_library.h"

// Starts a scan of folder unless one runs (then nothing happens and nothing is queued).
void ScanFolderAsync(SoundLibrary& library, const std::string& folder, bool inProject, int group, bool force);
