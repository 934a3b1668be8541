#pragma once
// The Bed file list's edits of the open project: reordering, looping, removing, replacing and
// adding files, each followed by the Bed's layer sync and a re-render. UI thread. An invalid event
// index, an event that is not a Bed or a file index outside the list changes nothing; while a
// build runs every edit is refused with a toast (RefuseLayerEditWhileBusy).
//
// Design note: a Bed's files live in four parallel lists (pinnedFiles, pinnedFileIds,
// bedLayerLoop, bedLayerWeight), of which the last three may be shorter in older projects. A move
// first fills the short lists up to the file count (no id, shuffle, default weight) so that every
// entry travels with its file. The lists change under the document's layers mutex, which a build
// holds while it reads them; SyncBedLayers takes it again (it is recursive). Removing or replacing
// a file only drops the Bed's reference: the sound file itself is never touched.

#include <string>
#include <utility>

// The boundary between cards (0 before the first, count after the last) nearest to y pixels below
// the list's top (scroll included), for rows rowHeight apart.
int BedDropBoundary(float y, float rowHeight, int count);

// Drops file from at boundary (as BedDropBoundary gives it). True when the order changed (with an
// undo step); dropping a file on either of its own boundaries changes nothing.
bool MoveBedFile(int eventIndex, int from, int boundary);

// An undo step, then the loop flag of file i toggled (the loop list filled up to the file count).
void ToggleBedFileLoop(int eventIndex, int i);

// An undo step, then file i leaves the Bed (with the entries of the other lists that exist).
void RemoveBedFile(int eventIndex, int i);

// Asks the open-file dialog for a file to put in place of file i: its id and library weight
// replace the old ones, its loop flag stays. A cancelled dialog changes nothing. True when replaced.
bool ReplaceBedFile(int eventIndex, int i);

// Asks the open-file dialog for one file and adds it to the Bed (AddFilesToBed with the library's
// weights) with an undo step. A cancelled dialog, or a file already in the Bed, changes nothing.
bool AddBedFileFromDialog(int eventIndex);

// Channels and seconds of an audio file, read once per path for the whole run: (0, 0) for a file
// that cannot be opened, 0 s for a rate below 1. UI thread (the cache is not shared).
std::pair<int, float> GetAudioFileDurationCached(const std::string& path);

// "mono", "stereo", "quad", "5.1", "7.1", "multi" for other positive counts, "?" for 0 or less.
const char* ChannelCountName(int channels);
