#pragma once
// What an opened project file keeps beyond its document, taken over when Open has swapped the
// document in. UI thread.

struct ProjectFileSettings;
struct ProjectLoadResult;

// In this order: the stored picture read and the spatial amounts (the read and the linked groups are
// moved out of result); the project's picture, asked for again when its file is not readable, for
// the next frame to load; the library folders the file names, each one not in the library scanned
// when it is a folder; the event library filters brought in line with renamed palettes; the work
// area, the scenes (moved out of settings), the reverb and the gains; the sample rate for the
// engine, the reverb and the device; the waveform overviews of the clip events.
void TakeProjectFileState(ProjectLoadResult& result, ProjectFileSettings& settings);

struct SoundLibrary;
struct ProjectDocument;

// Gives every event filter item that names a palette by one of its previous names that palette's
// current name; items are trimmed of spaces and joined with "," when the filter changed.
void RemapEventLibFilters(const SoundLibrary& library, ProjectDocument& document);
