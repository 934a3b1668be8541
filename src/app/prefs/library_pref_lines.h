#pragma once
// The preferences line that stores one library folder.

#include <string>
#include <string_view>

#include "library/records/sound_library.h"

// A "libraryEx" value: folder, inProject and group joined by '|'. The last two fields are taken
// from the right, so a folder holding '|' reads back whole. With fewer than two bars the folder is
// the text before the first one, inProject true and group -1.
PendingLibraryFolder ParseLibraryExValue(std::string_view value);
std::string FormatLibraryExValue(const std::string& folder, bool inProject, int group);
