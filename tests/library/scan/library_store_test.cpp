/*
 * Writes palette files into a temporary data folder and checks what the library holds after
 * loading them. Loading replaces the palettes in memory, skips entries that are not usable
 * palettes, and refills the channel interpretation map that is looked up by file path. That map is
 * shared outside the library object, so the tests also check that it is emptied along with the
 * palettes. Setting up the store adds one step before this: it creates the data folder, then loads
 * from it.
 */
#include "library/scan/library_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/source/channel_interpret_map.h"
#include "library/records/library_file_writer.h"
#include "support/temp_dir.h"

namespace {

// The name is left unset on purpose: the names expected after loading come from the file names the
// palettes were saved under. One stereo row of one second is what yields the texts "1 files,
// mostly medium" and "1 stereo".
LibraryPalette PaletteWithRow(const std::string& folder, const std::string& path) {
    LibraryPalette palette = InitLibraryPalette();
    palette.folder = folder;
    LibraryFile row = InitLibraryFile();
    row.path = path;
    row.name = "DOORWood_Slam";
    row.duration = 1.0f;
    row.channels = 2;
    palette.files.push_back(row);
    return palette;
}

// Sorted so that the comparisons do not depend on the order in which the directory lists its
// files.
std::vector<std::string> SortedNames(const SoundLibrary& library) {
    std::vector<std::string> names;
    for (const LibraryPalette& palette : library.palettes) names.push_back(palette.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LibraryStoreTest, LoadsEveryReadablePaletteOfTheDataFolder) {
    qvtest::TempDir dir;
    const std::string data = dir.path().string();
    LibraryPalette doors = PaletteWithRow("/sfx/doors", "/sfx/doors/a.wav");
    // A value other than the default 0, set for the whole palette and not on the row, so that
    // finding it under the row's path shows it was passed on.
    doors.paletteInterpret = 3;
    ASSERT_TRUE(SaveLibraryFile(doors, LibraryFilePath(data, "Doors")));
    ASSERT_TRUE(SaveLibraryFile(PaletteWithRow("", "/sfx/b.wav"), LibraryFilePath(data, "Saved 2")));
    // Not palettes: no extension, another extension, nothing readable, a folder, an unsafe stem.
    ASSERT_TRUE(SaveLibraryFile(PaletteWithRow("/x", "/x/c.wav"), dir.File(".qvlib")));
    ASSERT_TRUE(SaveLibraryFile(PaletteWithRow("/x", "/x/d.wav"), dir.File("Other.txt")));
    ASSERT_TRUE(SaveLibraryFile(PaletteWithRow("/x", "/x/e.wav"), dir.File("Upper.QVLIB")));
    // Has the right extension and a readable comment line but no rows, so it must not become an
    // empty palette.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("Empty.qvlib"), "# files: 0\n"));
    std::filesystem::create_directory(dir.path() / "Folder.qvlib");
    ASSERT_TRUE(SaveLibraryFile(PaletteWithRow("/x", "/x/f.wav"), dir.File("Back\\slash.qvlib")));

    SoundLibrary library;
    // An entry from before the load. It must be gone afterwards, which shows that loading replaces
    // the list and does not add to it.
    library.palettes.push_back(InitLibraryPalette());
    library.keywordIndexDirty = false;
    library.fileInfoDirty = false;
    library.dataFolder = data;
    LoadLibraryFiles(library);
    EXPECT_EQ(SortedNames(library), (std::vector<std::string>{"Doors", "Saved 2"}));
    EXPECT_TRUE(library.fileInfoDirty);
    for (const LibraryPalette& palette : library.palettes) {
        // Loaded palettes are described and keep the defaults the preferences change later.
        EXPECT_EQ(palette.summary, "1 files, mostly medium") << palette.name;
        EXPECT_EQ(palette.detailText, "1 stereo");
        EXPECT_TRUE(palette.inProject);
        EXPECT_EQ(palette.group, -1);
    }
    // The palette's interpretation reaches the map the source loaders read.
    EXPECT_EQ(GetFileChannelInterpret("/sfx/doors/a.wav"), 3);
    // The second palette sets no interpretation, so its file reads as 0, the same answer the map
    // gives for a path it does not hold.
    EXPECT_EQ(GetFileChannelInterpret("/sfx/b.wav"), 0);

    // Without a data folder there is nothing to load, and the map is emptied with the palettes.
    library.dataFolder.clear();
    LoadLibraryFiles(library);
    EXPECT_TRUE(library.palettes.empty());
    EXPECT_EQ(GetFileChannelInterpret("/sfx/doors/a.wav"), 0);
}

TEST(LibraryStoreTest, InitCreatesTheDataFolderAndLoadsIt) {
    qvtest::TempDir dir;
    // Neither "state" nor the folder inside it exists yet, so both levels have to be created.
    const std::string data = dir.File("state/Quorvane");
    SoundLibrary library;
    InitLibraryStore(library, data);
    EXPECT_EQ(library.dataFolder, data);
    EXPECT_TRUE(std::filesystem::is_directory(data));
    EXPECT_TRUE(library.palettes.empty());

    ASSERT_TRUE(SaveLibraryFile(PaletteWithRow("/sfx", "/sfx/a.wav"), LibraryFilePath(data, "Rain")));
    // A second call on the same library is allowed and picks up files written since the first.
    InitLibraryStore(library, data);
    EXPECT_EQ(SortedNames(library), std::vector<std::string>{"Rain"});

    // A data folder that cannot be made loads nothing and is kept as given.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("file"), "x"));
    // A regular file stands where the parent directory should be, so the folder cannot be created.
    // The library still held "Rain" from the call before, so the empty list also shows that old
    // palettes are cleared on failure.
    InitLibraryStore(library, dir.File("file/sub"));
    EXPECT_TRUE(library.palettes.empty());
    InitLibraryStore(library, "");
    EXPECT_TRUE(library.palettes.empty());
    EXPECT_EQ(library.dataFolder, "");
}

}  // namespace
