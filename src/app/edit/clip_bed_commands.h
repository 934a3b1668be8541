#pragma once
// Placing Bed and Clip events at the playhead and adding files to a Bed.

#include <string>
#include <vector>

#include "library/records/library_records.h"

struct ProjectDocument;

// Command: places a locked Bed at the playhead and selects it alone. Its files come later.
void PlaceBedEvent();

// Command: asks the open-file dialog for one audio file and places it as a locked, pinned Clip at
// the playhead with its layer, selected alone; the audio is re-rendered by the next frame.
// Without the dialog hook, or when the dialog is cancelled, nothing happens (no undo step).
void PlaceClipEvent();

// A path that a Clip cannot keep whole (511 bytes at most): refused with this toast.
inline constexpr const char* kPathTooLongToast = "Error: the file's path is too long to keep (511 bytes at most)";
inline constexpr float kPathTooLongSeconds = 6.0f;

// Adds a locked Clip pinned to the file at the playhead (under the engine mutex), with its
// provenance, its layer and its waveform overview; its duration is its layer's (at least 0.1 s
// without one). Returns its index; -1 for an empty path or one longer than 511 bytes. Selection,
// undo, track packing and the engine's voices are the caller's.
int AddPinnedClipAtPlayhead(const std::string& path);

// Adds the files of `paths` that are not yet members to the Bed event `eventIndex`, with their file
// ids (empty for an unreadable file), looping off and a weight from the library when `palettes`
// holds them (else the default). Rebuilds the Bed's layers when any was added. Returns how many
// were added; 0 for an invalid index or an event that is not a Bed.
int AddFilesToBed(ProjectDocument& document, int eventIndex, const std::vector<std::string>& paths,
                  const std::vector<LibraryPalette>* palettes);

// Command: AddFilesToBed on the open project; the audio is re-rendered by the next frame. With
// nothing to add (an invalid index, not a Bed, only members) nothing changes (no undo step).
int AddFilesToBedCommand(int eventIndex, const std::vector<std::string>& paths,
                         const std::vector<LibraryPalette>* palettes);
