/*
 * Edits the palettes of a sound library and updates what refers to them: library files on disk,
 * the queue of folders waiting for a scan, the palette filters of events and recipes, and layer
 * source paths. Palettes are addressed by index, and a public function that takes one checks it
 * before changing anything. Edits that reach the disk change the palette in memory and save it in
 * a fixed order, so that the file holds the new state. Renaming alone turns that order round,
 * writing from a copy first.
 */
#include "app/edit/library_palette_commands.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/state/app_state.h"
#include "app/state/busy_task.h"
#include "foundation/path_parts.h"
#include "foundation/shared_sorts.h"
#include "foundation/text_helpers.h"
#include "library/records/channel_interpret_overrides.h"
#include "library/records/library_file_writer.h"
#include "library/scan/folder_scan.h"
#include "library/scan/library_folders.h"
#include "library/scan/new_palettes.h"
#include "project/event.h"
#include "project/event_presets.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

bool IsPalette(const SoundLibrary& library, int index) {
    return index >= 0 && index < static_cast<int>(library.palettes.size());
}

// Works on the unsigned value, so bytes of 128 and above pass through unchanged and sort after
// ASCII. 'E' (69) becomes 69 - 65 + 97 = 101, 'e'.
unsigned char LowerByte(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// A strict ordering, as sorting needs: names that differ only in ASCII case are equal, and neither
// comes before the other. Digits compare as characters, so "Kick 10" comes before "Kick 2".
bool NameBefore(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = LowerByte(a[i]);
        const unsigned char y = LowerByte(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Every trailing "/" removed: a dropped root gives an empty path, which is skipped.
std::string WithoutTrailingSlashes(std::string folder) {
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

// A name no other palette holds: the palette's own name does not count as taken.
std::string UniqueAmongOthers(SoundLibrary& library, int index, const std::string& name) {
    // The palette's name is blanked during the search so that it cannot collide with itself, and
    // is put back before returning. The index must already be valid.
    std::string own = std::exchange(library.palettes[index].name, std::string());
    std::string unique = MakeUniqueLibraryName(library, name);
    library.palettes[index].name = std::move(own);
    return unique;
}

}  // namespace

std::vector<int> LibraryCardOrder(const SoundLibrary& library) {
    const std::vector<std::size_t> sorted = StableOrder(library.palettes.size(), [&](std::size_t a, std::size_t b) {
        return NameBefore(library.palettes[a].name, library.palettes[b].name);
    });
    return std::vector<int>(sorted.begin(), sorted.end());
}

void TakeDroppedLibraryFolders(SoundLibrary& library, std::vector<std::string>& dropped) {
    std::vector<std::string> taken;
    for (const std::string& entry : dropped) {
        const std::string folder = WithoutTrailingSlashes(entry);
        if (folder.empty() || ContainsString(taken, folder) || ContainsString(library.queuedFolders, folder)) continue;
        // The folder being scanned is not yet covered by the queue test above, so it is compared
        // separately.
        if (library.scanning.load() && library.scanFolder == folder) continue;
        bool known = false;
        for (const LibraryPalette& palette : library.palettes) {
            // The stored folder is trimmed as well, so "/Kicks/" on a palette matches a dropped
            // "/Kicks".
            known = known || (!palette.folder.empty() && WithoutTrailingSlashes(palette.folder) == folder);
        }
        if (known) continue;
        taken.push_back(folder);
        // The flag is read anew for each entry, so a scan that is running by then, even one begun
        // for an earlier entry of this drop, sends the folder to the queue.
        if (library.scanning.load()) {
            // The two queue lists run in parallel: the same position in both describes one folder,
            // which removal from the queue relies on.
            library.queuedFolders.push_back(folder);
            library.queuedFolderNames.push_back(LastFolderComponent(folder));
        } else {
            ScanFolderAsync(library, folder, true, -1, false);
        }
    }
    dropped.clear();
}

void RemoveQueuedLibraryFolder(SoundLibrary& library, int position) {
    if (position < 0 || position >= static_cast<int>(library.queuedFolders.size())) return;
    library.queuedFolders.erase(library.queuedFolders.begin() + position);
    // The name list is checked by its own size, since erasing past its end would be undefined
    // behaviour.
    if (position < static_cast<int>(library.queuedFolderNames.size())) {
        library.queuedFolderNames.erase(library.queuedFolderNames.begin() + position);
    }
}

void SetPaletteInProject(SoundLibrary& library, const AppState& app, int index, bool on) {
    if (!IsPalette(library, index)) return;
    library.palettes[index].inProject = on;
    // A palette outside the selection is switched alone. With 1, 3 and 4 selected, index 3
    // switches all three, while index 2 switches only itself.
    if (!app.librarySelection.count(index) || app.librarySelection.size() < 2) return;
    for (int selected : app.librarySelection) {
        // A selected index may lie outside the current palette list, so each one is checked again.
        if (IsPalette(library, selected)) library.palettes[selected].inProject = on;
    }
}

PaletteRenameResult RenameLibraryPalette(SoundLibrary& library, int index, const std::string& text,
                                         ProjectDocument& document, std::vector<EventPreset>& recipes,
                                         std::string* finalName) {
    if (!IsPalette(library, index) || text.empty() || text == library.palettes[index].name) {
        return PaletteRenameResult::Unchanged;
    }
    if (!IsSafePaletteName(text)) return PaletteRenameResult::InvalidName;
    // A copy, not a reference: the palette's name is replaced below while the filters still have
    // to be searched for the old one.
    const std::string oldName = library.palettes[index].name;
    const std::string newName = UniqueAmongOthers(library, index, text);
    // Making the text unique can lead back to the current name. Going on would then delete, as the
    // old file, the very file just written.
    if (newName == oldName) return PaletteRenameResult::Unchanged;

    // The change is built in a copy and moved into the library only after the file step, so a
    // failed write returns before the palette or a filter has changed.
    LibraryPalette renamed = library.palettes[index];
    renamed.name = newName;
    renamed.previousName.push_back(oldName);
    // Without a data folder there is no file to move, and the rename happens in memory only.
    if (!library.dataFolder.empty()) {
        const std::string path = LibraryFilePath(library.dataFolder, newName);
        if (path.empty() || !SaveLibraryFile(renamed, path)) return PaletteRenameResult::WriteFailed;
        const std::string oldPath = LibraryFilePath(library.dataFolder, oldName);
        if (!oldPath.empty()) RemovePath(oldPath);
    }
    library.palettes[index] = std::move(renamed);
    // sizeof gives the buffer's capacity only while libFilter is an array member; for a pointer it
    // would give the pointer's size.
    for (Event& event : document.events) ReplaceInCommaList(event.libFilter, sizeof event.libFilter, oldName, newName);
    for (EventPreset& recipe : recipes) ReplaceInCommaList(recipe.libFilter, sizeof recipe.libFilter, oldName, newName);
    if (finalName) *finalName = newName;
    return PaletteRenameResult::Renamed;
}

int RelinkPaletteFolder(SoundLibrary& library, ProjectDocument& document, int index, const std::string& chosen,
                        bool busy, int* remapped, std::string* error) {
    // Set before the refusal below, so the caller reads 0 even when the result is -1.
    if (remapped) *remapped = 0;
    if (busy || !IsPalette(library, index)) return -1;
    // Read before the relocation, which may replace the palette's folder; the layer paths still
    // start with the old root.
    const std::string oldRoot = TrimTrailingSeparators(library.palettes[index].folder);
    const int kept = RelocateLibraryFolder(library, index, chosen, false, error);
    const std::string newRoot = TrimTrailingSeparators(chosen);
    int changed = 0;
    if (!oldRoot.empty() && !newRoot.empty()) {
        std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
        for (Layer& layer : document.layers) {
            // Paths are counted, not layers: a layer whose main file and three alloy sources all
            // move adds 4.
            for (std::string* path : {&layer.filepath, &layer.alloyMid.filepath, &layer.alloyHigh.filepath,
                                      &layer.alloyEnv.filepath}) {
                if (RemapPathToNewRoot(oldRoot, newRoot, *path)) ++changed;
            }
        }
    }
    if (remapped) *remapped = changed;
    return kept;
}

bool SetPaletteChannelLayout(SoundLibrary& library, int index, int interpret, BuildRequest& request) {
    if (!IsPalette(library, index) || library.palettes[index].paletteInterpret == interpret) return false;
    // The value is stored before the save and the map rebuild, because both take it from the
    // library. The build itself is only requested here, through the mode the caller passes on.
    library.palettes[index].paletteInterpret = interpret;
    SavePaletteFile(library, library.palettes[index]);
    RebuildChannelInterpretMap(library);
    request.mode = kUnlockAndBuildAll;
    return true;
}

void TogglePaletteSeparateFiles(SoundLibrary& library, int index) {
    if (!IsPalette(library, index)) return;
    LibraryPalette& palette = library.palettes[index];
    palette.mmDisableGrouping = !palette.mmDisableGrouping;
    // Grouping receives just the palette, so the flag must be flipped first; saving comes last so
    // that the file holds the regrouped rows.
    GroupPaletteRows(palette);
    SavePaletteFile(library, palette);
    library.fileInfoDirty = true;
}
