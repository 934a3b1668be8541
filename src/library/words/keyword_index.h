#pragma once
// The library's keyword index: every word of the sounds in the project's palettes, with how often it
// occurs and its most frequent spelling. The keyword fields offer these words as completions; the
// index is derived data, rebuilt after loading and after palette changes, and never saved.

#include "library/records/sound_library.h"

// Replaces `keywordIndex` from every palette whose `inProject` is set (a missing folder counts too)
// and clears `keywordIndexDirty`. Each row gives the words of its name, of the last three components
// of its path (file name with extension and two parent folders), of its description and of its
// tags, split by SplitFileNameWords. The index is sorted by word, byte-wise. Of two spellings counted
// equally often the byte-wise smaller one is kept. Rebuilds the keyword search index of every
// palette too. UI thread only.
void RebuildKeywordIndex(SoundLibrary& library);

// The keyword search index when it is current (keywordIndexDirty clear), else null: searches then
// read the sounds' texts.
const KeywordSearchIndex* CurrentSearchIndex(const SoundLibrary& library);
