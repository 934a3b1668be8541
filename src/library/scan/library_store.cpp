/*
 * Fills the library's palette list from the files of the data folder. The store is set up by
 * recording the folder and creating it, after which the list is emptied and each file with the
 * right extension is read into a palette of its own. One bad file costs only itself: its problem
 * is collected as text and the loop goes on. The structures built from the palettes are refreshed
 * once, after the last file.
 */
#include "library/scan/library_store.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "library/records/channel_interpret_overrides.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/words/keyword_index.h"
#include "library/words/palette_description.h"

namespace fs = std::filesystem;

namespace {

void LoadPaletteFile(SoundLibrary& library, const fs::path& path, std::vector<std::string>& problems) {
    // The file's stem becomes the palette's name and replaces whatever the reader set, so
    // "Rain.qvlib" loads as "Rain".
    const std::string stem = path.stem().string();
    // A palette is saved back under its name; one that could not be is left on disk untouched.
    if (!IsSafePaletteName(stem)) {
        std::printf("[Library] Skipping a library file whose name cannot be a palette name: %s\n",
                    path.string().c_str());
        return;
    }
    LibraryPalette palette = InitLibraryPalette();
    LibraryReadReport report;
    const bool loaded = LoadLibraryFile(path.string(), palette, GetFileIdRegistry(), &report);
    // Asked for before `loaded` is tested, so a refused file is reported as well as one that was
    // read in part.
    std::string problem = DescribeLibraryReadProblem(path.string(), report);
    if (!problem.empty()) problems.push_back(std::move(problem));
    if (!loaded) return;
    palette.name = stem;
    DescribeLibrary(palette);
    library.palettes.push_back(std::move(palette));
}

}  // namespace

std::vector<std::string> LoadLibraryFiles(SoundLibrary& library) {
    std::vector<std::string> problems;
    library.palettes.clear();
    if (!library.dataFolder.empty()) {
        std::error_code ec;
        fs::directory_iterator it(fs::path(library.dataFolder), ec);
        // The error_code forms don't throw on a listing failure; an error while opening or
        // advancing ends the loop.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& path = it->path();
            if (path.extension() == kLibraryFileExtension) LoadPaletteFile(library, path, problems);
        }
    }
    // Set even when nothing was loaded, because clearing the list already outdated what was built
    // from the earlier palettes.
    library.keywordIndexDirty = true;
    library.fileInfoDirty = true;
    RebuildKeywordIndex(library);
    RebuildChannelInterpretMap(library);
    return problems;
}

std::vector<std::string> InitLibraryStore(SoundLibrary& library, const std::string& dataFolder) {
    library.dataFolder = dataFolder;
    if (!dataFolder.empty()) {
        std::error_code ec;
        fs::create_directories(fs::path(dataFolder), ec);
    }
    return LoadLibraryFiles(library);
}
