#include "library/folder_scan.h"

#include <cstdio>

// Interim: says "not available" until the library scan lands.
void ScanFolderAsync(SoundLibrary&, const std::string& folder, bool, int, bool) {
    std::printf("[Library] Scanning folders is not available yet: %s\n", folder.c_str());
}
