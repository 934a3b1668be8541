#pragma once
// Channel and index services of the library that the library files and palette descriptions call,
// in the least form that keeps them honest until their own work lands. Each definition in
// library_interims.cpp says what it leaves out.

#include <string>
#include <vector>

#include "audio/channel_roles.h"
#include "library/library_records.h"
#include "library/sound_library.h"

// Rewrites `groupHash` and `groupChannel` of every row from the rows' multi-mono sets.
void GroupMultiMonoFiles(std::vector<LibraryFile>& rows);

// The LayoutClass (0..10) that a channel count with these roles implies.
int ChannelLayoutClass(int channels, const ChannelRoles& roles);

// "mono", "stereo", "LCR", "quad", "5.0", "5.1", "7.1", "7.1.2", "7.1.4", "ambisonic" for the classes
// 1 to 10; any other class gives "%dch" of the channel count (0 when negative).
std::string ChannelLayoutLabel(int layoutClass, int channels);

// Replaces the keyword index from the palettes and clears `keywordIndexDirty`.
void RebuildKeywordIndex(SoundLibrary& library);

// Replaces the path-to-interpretation map from every row's `interpret`, else its palette's
// `paletteInterpret`; readers see the old or the new map, never a half-built one.
void RebuildChannelInterpretMap(const SoundLibrary& library);
