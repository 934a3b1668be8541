#pragma once
// Library services that the library store calls, in the least form that keeps them honest until
// their own work lands. Each definition in library_interims.cpp says what it leaves out.

#include "library/sound_library.h"

// Replaces the keyword index from the palettes and clears `keywordIndexDirty`.
void RebuildKeywordIndex(SoundLibrary& library);
