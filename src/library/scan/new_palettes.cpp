// New palettes: a name that no palette has yet, and a selection of sounds saved as a palette of its
// own.

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/path_parts.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/channel_interpret_overrides.h"
#include "library/scan/library_folders.h"
#include "library/scan/new_palettes.h"
#include "library/words/palette_description.h"

namespace {

// Compares names exactly, so "Rain" and "rain" are two different names here.
bool PaletteNameTaken(const SoundLibrary& library, const std::string& name) {
    for (const LibraryPalette& palette : library.palettes) {
        if (palette.name == name) return true;
    }
    return false;
}

}  // namespace

std::string MakeUniqueLibraryName(const SoundLibrary& library, const std::string& name) {
    if (!PaletteNameTaken(library, name)) return name;
    // Numbering starts at 2 because the plain name counts as the first: with "Rain" and "Rain 2"
    // taken, the result is "Rain 3".
    for (int n = 2; n <= 99; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!PaletteNameTaken(library, candidate)) return candidate;
    }
    return name + " " + std::to_string(static_cast<long long>(std::time(nullptr)) % 10000);
}

// The new palette is built in a local variable and appended only after it has rows, which is how
// both early returns leave the library untouched.
int SaveSelectionAsPalette(SoundLibrary& library, const std::vector<std::string>& paths,
                           const std::string& sourcePath, const std::string& name) {
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (const std::string& path : paths) {
        // The insert succeeds only for the first occurrence of a path, so duplicates drop out and
        // the order of the selection is kept.
        if (!path.empty() && seen.insert(path).second) unique.push_back(path);
    }
    if (unique.empty()) return 0;

    // Holds pointers into the palettes' own rows. They stay valid only while the palette list is
    // unchanged, so every copy is taken before the push_back below. A later palette overwrites an
    // earlier one for the same path.
    std::unordered_map<std::string, const LibraryFile*> known;
    for (const LibraryPalette& palette : library.palettes) {
        for (const LibraryFile& row : palette.files) known[row.path] = &row;
    }

    std::string wanted = name;
    // With no name given, a source "/snd/rain.wav" leads to "rain Palette".
    if (wanted.empty()) {
        const std::string stem = sourcePath.empty() ? std::string() : PathStem(sourcePath);
        wanted = stem.empty() ? std::string("Palette") : stem + " Palette";
    }
    LibraryPalette palette = InitLibraryPalette();
    // Made safe first and unique second, because cleaning can create a clash: "a/b" becomes "a_b",
    // which another palette may already hold.
    palette.name = MakeUniqueLibraryName(library, SafePaletteName(wanted));
    palette.savedPalette = true;
    palette.scanned = static_cast<std::int64_t>(std::time(nullptr));

    FftScratch scratch;  // one plan and one set of buffers for every file analysed here
    for (const std::string& path : unique) {
        // Checked before the lookup, so a row the library still holds for a vanished file is not
        // copied.
        if (!PathExists(path)) continue;
        const auto found = known.find(path);
        if (found != known.end()) {
            palette.files.push_back(*found->second);
            continue;
        }
        LibraryFile row = InitLibraryFile();
        // A file that fails analysis is left out without stopping the others.
        if (AnalyseAudioFile(path, row, &scratch)) palette.files.push_back(std::move(row));
    }
    if (palette.files.empty()) return 0;

    GroupPaletteRows(palette);
    DescribeLibrary(palette);
    library.palettes.push_back(std::move(palette));
    library.keywordIndexDirty = true;
    library.fileInfoDirty = true;
    RebuildChannelInterpretMap(library);
    // The local palette was moved from above, so the saving and the count use the stored one.
    const LibraryPalette& added = library.palettes.back();
    SavePaletteFile(library, added);
    return static_cast<int>(added.files.size());
}
