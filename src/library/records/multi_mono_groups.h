#pragma once
// Multi-mono sets (Rain_L, Rain_R, ... in one folder) and the channel labels of library files.

#include <cstddef>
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

// A row that may be one channel of a multi-mono set: its place, its channel and the key of its set
// (folder and base name).
struct MultiMonoCandidate {
    std::size_t row = 0;
    int channel = -1;
    std::string key;
};

// Whether the row (at `index`) may be one channel of a set: a mono row whose name ends in a channel
// suffix. Fills `candidate` when it may.
bool FindMultiMonoCandidate(const LibraryFile& row, std::size_t index, MultiMonoCandidate& candidate);

// GroupMultiMonoFiles for rows that are all ungrouped (groupHash 0, groupChannel -1) and whose
// candidates, in row order, are given (their keys are taken): a reader finds them while each row
// is at hand.
void GroupMultiMonoCandidates(std::vector<LibraryFile>& rows, std::vector<MultiMonoCandidate>& candidates);

// The LayoutClass of a channel count and its roles.
int ChannelLayoutClass(int channels, const ChannelRoles& roles);

// "mono", "stereo", ..., "ambisonic"; "%dch" for any other class.
std::string ChannelLayoutLabel(int layoutClass, int channels);

// Rebuilds the library's `fileInfo` by path when `fileInfoDirty` is set. UI thread.
void RebuildFileInfoIndex(SoundLibrary& library);

// The channel label of a library file as it will be read; "" when the path is empty or unknown.
// UI thread.
std::string GetFileChannelLabel(SoundLibrary& library, const std::string& path);
