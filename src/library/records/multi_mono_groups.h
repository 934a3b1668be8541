#pragma once
// Multi-mono sets (Rain_L, Rain_R, ... in one folder) and the channel labels of library files.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/source/channel_roles.h"
#include "library/records/library_records.h"

struct SoundLibrary;

// The channel number 0..11 (SpeakerRole order) of the stem's suffix after its last '.', '_' or '-',
// compared upper-cased, and the base name before the separator; -1 when there is no such suffix.
int ParseChannelSuffix(const std::string& stem, std::string& base);

// Rewrites `groupHash` and `groupChannel` of every row: mono rows whose names share a folder and a
// base name, one per channel suffix, with equal rate and length, form one group.
void GroupMultiMonoFiles(std::vector<LibraryFile>& rows);

// The LayoutClass of a channel count and its roles.
int ChannelLayoutClass(int channels, const ChannelRoles& roles);

// "mono", "stereo", ..., "ambisonic"; "%dch" for any other class.
std::string ChannelLayoutLabel(int layoutClass, int channels);

// Rebuilds the library's `fileInfo` by path when `fileInfoDirty` is set. UI thread.
void RebuildFileInfoIndex(SoundLibrary& library);

// The channel label of a library file as it will be read; "" when the path is empty or unknown.
// UI thread.
std::string GetFileChannelLabel(SoundLibrary& library, const std::string& path);
