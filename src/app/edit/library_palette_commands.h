#pragma once
// What the Library tab's palette cards and palette menu do to the library and the open project:
// card order, the project switch, renaming, relinking a moved folder, the channel layout and the
// multi-mono switch. UI thread; each takes the records it changes.
//
// Renaming, design note: a palette's library file is named after it, so a rename moves the file. The
// file under the new name is written first and the old one is deleted only once that write has
// succeeded; a failed write leaves the palette, its name and its old file as they were. A new name
// that could not be a file name in the data folder is refused, and one another palette holds is
// made unique, so no rename ever replaces another palette's file.

#include <string>
#include <vector>

#include "library/records/sound_library.h"

struct AppState;
struct BuildRequest;
struct EventPreset;
struct ProjectDocument;

// The palette indices sorted by name, ASCII letters compared without case byte by byte; when one
// name is a prefix of the other, the shorter comes first. The cards' order and the order of Shift
// ranges.
std::vector<int> LibraryCardOrder(const SoundLibrary& library);

// Takes the folders dropped on the window: each, every trailing "/" removed, is skipped when empty,
// when a palette has it, when it is queued or being scanned, or when it came earlier in the list;
// else it is queued (with its last component as display name) while a scan runs, or scanned. The
// list is emptied.
void TakeDroppedLibraryFolders(SoundLibrary& library, std::vector<std::string>& dropped);

// Takes queued folder `position` and its display name out of the queue.
void RemoveQueuedLibraryFolder(SoundLibrary& library, int position);

// Sets `inProject` of palette index; when that palette is selected and more palettes are, every
// selected palette gets the value.
void SetPaletteInProject(SoundLibrary& library, const AppState& app, int index, bool on);

enum class PaletteRenameResult {
    Unchanged,     // empty text, the same name, or a unique name that is the current one
    Renamed,
    InvalidName,   // "/", "\\", a control character, "." or ".."
    WriteFailed,   // the file under the new name could not be written; nothing changed
};

// Renames palette index to text (made unique among the other palettes): the new library file is
// written, the old one deleted, the old name appended to `previousName`, and every palette filter
// of the document's events and of the recipes naming the old name names the new one (recipe files
// are not rewritten). `finalName` receives the name given. No undo step; the project is not marked.
PaletteRenameResult RenameLibraryPalette(SoundLibrary& library, int index, const std::string& text,
                                         ProjectDocument& document, std::vector<EventPreset>& recipes,
                                         std::string* finalName = nullptr);

// Relink…: gives palette index the chosen folder (RelocateLibraryFolder) and moves every layer
// source path of the document (alloy sources included) under the old root to the new root where a
// file is there. Refused while busy: then nothing changes and the result is -1. Otherwise the rows
// the palette kept (0 when it was left as it was, with `error` saying why); `remapped` receives
// how many layer paths changed.
int RelinkPaletteFolder(SoundLibrary& library, ProjectDocument& document, int index, const std::string& chosen,
                        bool busy, int* remapped = nullptr, std::string* error = nullptr);

// Sets the palette's channel interpretation; when it changed: saves the palette, rebuilds the
// channel interpretation map and asks for an unlock-and-build-all. False when nothing changed.
bool SetPaletteChannelLayout(SoundLibrary& library, int index, int interpret, BuildRequest& request);

// Flips "Treat as separate files": the rows' multi-mono groups are cleared or formed again, the
// palette saved and the library's file info marked dirty.
void TogglePaletteSeparateFiles(SoundLibrary& library, int index);
