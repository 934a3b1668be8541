/*
 * Maintains library folders once they are palettes: moving one to a new root, removing one,
 * grouping its rows and saving its library file. Changes to the palette list or to row paths mark
 * the keyword and file-info indexes dirty and rebuild the channel interpretation map, because
 * those are derived from the rows. The path helpers agree on one form of a root, without trailing
 * separators except for the file-system root itself.
 */
#include "library/scan/library_folders.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "foundation/file_identity.h"
#include "foundation/path_parts.h"
#include "library/records/channel_interpret_overrides.h"
#include "library/records/library_file_writer.h"
#include "library/records/multi_mono_groups.h"
#include "library/words/palette_description.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The part of `path` after `root`, starting with its separator, when the path lies under the root.
// Roots are compared only up to a separator, so /A never holds /AB/x.wav.
bool PathUnderRoot(const std::string& path, const std::string& root, std::string& rest) {
    // With root "/A", "/A/x.wav" leaves "/x.wav", while "/AB/x.wav" fails at the separator test
    // below. A path equal to the root holds no file name and is refused.
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
    if (IsSeparator(root.back())) {
        rest = path.substr(root.size() - 1);  // the file-system root: keep its separator
        return true;
    }
    if (!IsSeparator(path[root.size()])) return false;
    rest = path.substr(root.size());
    return true;
}

}  // namespace

std::string TrimTrailingSeparators(const std::string& folder) {
    // At least one character stays, so "/" remains the root while "/fx//" becomes "/fx".
    std::size_t end = folder.size();
    while (end > 1 && IsSeparator(folder[end - 1])) --end;
    return folder.substr(0, end);
}

void GroupPaletteRows(LibraryPalette& palette) {
    if (palette.mmDisableGrouping) {
        // Switching grouping off must also wipe marks from an earlier grouping.
        for (LibraryFile& row : palette.files) {
            row.groupHash = 0;
            row.groupChannel = -1;
        }
    } else {
        GroupMultiMonoFiles(palette.files);
    }
}

void SavePaletteFile(const SoundLibrary& library, const LibraryPalette& palette) {
    if (library.dataFolder.empty()) return;
    const std::string path = LibraryFilePath(library.dataFolder, palette.name);
    if (path.empty() || !SaveLibraryFile(palette, path)) {
        std::printf("[Library] Could not write the library file of %s\n", palette.name.c_str());
    }
}

// Returns how many rows the palette keeps, or 0 when nothing was changed. Rows outside the old
// root or without a file at the new place are dropped from the palette.
int RelocateLibraryFolder(SoundLibrary& library, int paletteIndex, const std::string& newRoot, bool busy,
                          std::string* error) {
    if (busy || paletteIndex < 0 || paletteIndex >= static_cast<int>(library.palettes.size())) return 0;
    LibraryPalette& palette = library.palettes[paletteIndex];
    const std::string oldRoot = TrimTrailingSeparators(palette.folder);
    const std::string root = TrimTrailingSeparators(newRoot);
    if (root.empty()) {
        if (error) *error = "No folder was chosen; nothing was changed.";
        return 0;
    }
    // The new rows are worked out first, so a folder that holds none of the sounds changes nothing.
    std::vector<LibraryFile> kept;
    for (const LibraryFile& row : palette.files) {
        std::string rest;
        if (!PathUnderRoot(row.path, oldRoot, rest)) continue;
        // Only a bare file-system root still ends in a separator here; dropping the one in `rest`
        // gives "/x.wav" instead of "//x.wav".
        if (IsSeparator(root.back())) rest.erase(0, 1);
        std::string moved = root + rest;
        if (!IsRegularFilePath(moved)) continue;
        kept.push_back(row);
        kept.back().path = std::move(moved);
    }
    if (kept.empty()) {
        char text[768];
        std::snprintf(text, sizeof text, "None of the sounds of %s were found under %s; nothing was changed.",
                      palette.name.c_str(), root.c_str());
        std::printf("[Library] %s\n", text);
        if (error) *error = text;
        return 0;
    }
    // Done while `kept` still owns the rows, so that file ids point to the new paths; the move
    // below empties it.
    for (const LibraryFile& row : kept) {
        if (!row.fileId.empty()) RegisterFileRef(FileRef{row.fileId, row.path, row.hash, row.size});
    }
    palette.folder = root;
    palette.files = std::move(kept);
    palette.folderMissing = false;
    palette.scanned = static_cast<std::int64_t>(std::time(nullptr));
    // Group hashes are built from the folder and base name, so the new paths need a fresh grouping
    // before the description and the save.
    GroupPaletteRows(palette);
    DescribeLibrary(palette);
    library.keywordIndexDirty = true;
    library.fileInfoDirty = true;
    RebuildChannelInterpretMap(library);
    SavePaletteFile(library, palette);
    return static_cast<int>(palette.files.size());
}

bool RemapPathToNewRoot(const std::string& oldRoot, const std::string& newRoot, std::string& path) {
    if (oldRoot.empty() || path.compare(0, oldRoot.size(), oldRoot) != 0) return false;
    std::string moved = newRoot + path.substr(oldRoot.size());
    if (!IsRegularFilePath(moved)) return false;
    // Opening the file proves that it can be read, beyond merely existing. `path` changes only
    // after that, so a failed call leaves the caller's path as it was.
    std::FILE* file = std::fopen(moved.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    path = std::move(moved);
    return true;
}

void RemoveLibraryFolder(SoundLibrary& library, int paletteIndex, bool busy) {
    if (busy || paletteIndex < 0 || paletteIndex >= static_cast<int>(library.palettes.size())) return;
    // The name has to be read before the erase below, which destroys this palette and shifts later
    // ones down by one index.
    const std::string path = LibraryFilePath(library.dataFolder, library.palettes[paletteIndex].name);
    if (!path.empty()) RemovePath(path);
    library.keywordIndexDirty = true;
    library.fileInfoDirty = true;
    library.palettes.erase(library.palettes.begin() + paletteIndex);
    RebuildChannelInterpretMap(library);
}

std::string SafePaletteName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Replaces separators and ASCII control characters, so "Rain/Wind" becomes "Rain_Wind";
        // bytes from 0x80 up stay, which keeps UTF-8 names whole.
        if (IsSeparator(c) || byte < 0x20 || byte == 0x7F) c = '_';
    }
    // An empty name has nothing to keep, and "." and ".." denote directories rather than files.
    if (safe.empty() || safe == "." || safe == "..") return "Palette";
    return safe;
}
