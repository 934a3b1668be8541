#pragma once
// Scanning a library folder into a palette on the library's scan thread.
//
// ScanFolderAsync (UI thread) chooses the palette's name, resets the progress fields and starts
// the scan thread, which runs RebuildLibraryIndex: it lists the audio files under the folder,
// takes over every row of the palette's previous library file whose file is unchanged, analyses
// the rest on a pool of AnalyseFilesWorker threads, groups and describes the palette, writes its
// library file and hands a copy to the UI through `finishedScans`.
//
// Workers share only atomics (next index, counters, the rows' kept flags), disjoint result slots
// (slot i belongs to the worker that fetched i) and the save mutex, which guards the checkpoint
// copy. A worker publishes a slot by setting its kept flag (release) after the row is complete, so
// a checkpoint reads only finished rows. Clearing `scanning` stops the walk and the workers at
// their next test; the scan then finishes with the rows processed so far.

#include <string>
#include <string_view>

#include "library/records/sound_library.h"
#include "library/scan/scan_workers.h"

// True when the extension (with its dot), lower-cased, is one the scan reads: ".wav", ".aif",
// ".aiff", ".caf", ".w64", ".rf64", ".au", ".snd", ".raw", ".sd2", ".paf", ".iff", ".svx".
bool IsSupportedAudioExtension(std::string_view extension);

// The last component of the folder (trailing separators ignored), the scan card's folder name.
std::string LastFolderComponent(const std::string& folder);

// The palette name a folder gives: its last component without what follows the last '.'
// ("Foley.2024" gives "Foley"); "Library" when that is empty or cannot name a library file.
std::string PaletteNameForFolder(const std::string& folder);

// The name a scan of this folder gets: the name of the palette (or finished scan) that already has
// this folder, else PaletteNameForFolder made unique among the palettes, so a second folder with the
// same last component never replaces another palette. UI thread.
std::string ChooseScanPaletteName(SoundLibrary& library, const std::string& folder);

// Starts a scan of folder unless one runs (then nothing happens and nothing is queued): joins the
// previous scan thread, sets `scanning`, zeroes the counters, empties `scanStatus`, writes the
// folder's last component into `scanFolderName` (and the folder into `scanFolder`) and starts the scan thread. When the thread cannot
// start, `scanning` is cleared again and `scanError` says why. UI thread.
void ScanFolderAsync(SoundLibrary& library, const std::string& folder, bool inProject, int group, bool force);

// The body of the scan thread.
void RebuildLibraryIndex(LibraryScanRequest request);

// Reads the palette's previous library file: its interpretation and grouping switch carry over;

// Asks a running scan to stop and joins the scan thread. UI thread (quitting).
void StopLibraryScan(SoundLibrary& library);
