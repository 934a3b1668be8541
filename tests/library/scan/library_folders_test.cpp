// Relocating and removing palettes, unique names and saved selections.

#include "library/scan/library_folders.h"
#include "library/scan/new_palettes.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using qvtest::WriteSeededTone;

// Only the path text is used and no file is opened: "/a/Sub/b.wav" gives the name "b". Duration
// and channels are fixed at a quarter second of mono, so a saved row differing from these values
// must have been analysed anew.
LibraryFile FolderRow(const std::string& path, float weight = 0.5f) {
    LibraryFile row = InitLibraryFile();
    row.path = path;
    row.name = fs::path(path).stem().string();
    row.weight = weight;
    row.duration = 0.25f;
    row.channels = 1;
    return row;
}

// Two separate temporary directories keep the stored palettes apart from the sounds they list, so
// a test can count or look for palette files in data_ without meeting audio files. The library
// starts without palettes, and each test adds what it needs.
class LibraryFoldersTest : public ::testing::Test {
protected:
    // Must be set before AddPalette runs, because the place of a palette's file is worked out from
    // this folder and the palette's name.
    void SetUp() override { library_.dataFolder = data_.path().string(); }

    // A palette of the folder's files, saved to the data folder.
    void AddPalette(const std::string& name, const std::string& folder, const std::vector<std::string>& files) {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = name;
        palette.folder = folder;
        // The file names are relative to the folder and may hold a subfolder: "Sub/b.wav" under
        // "/t/Hits" becomes the row path "/t/Hits/Sub/b.wav". The files themselves need not exist.
        for (const std::string& file : files) palette.files.push_back(FolderRow(folder + "/" + file));
        // A failed save returns from this helper alone, before the palette is pushed. The calling
        // test then carries on with one palette fewer, so look at this failure first when later
        // index checks go wrong.
        ASSERT_TRUE(SaveLibraryFile(palette, LibraryFilePath(library_.dataFolder, name)));
        library_.palettes.push_back(palette);
    }

    qvtest::TempDir data_;
    qvtest::TempDir tree_;
    SoundLibrary library_;
};

// Copies the tree instead of moving it, so that the original files are still there for the second
// relocation at the end of the test.
TEST_F(LibraryFoldersTest, RelocatesToAMovedCopyAndBack) {
    const std::string original = tree_.File("Hits");
    fs::create_directories(original + "/Sub");
    for (const char* file : {"a.wav", "Sub/b.wav"}) ASSERT_TRUE(WriteSeededTone(original + "/" + file, 1));
    AddPalette("Hits", original, {"a.wav", "Sub/b.wav"});
    // The id is set after AddPalette has written the palette, so at this point it is known in
    // memory only. It lets the test follow one row through the relocation by id.
    library_.palettes[0].files[0].fileId = "00000000000000a1";
    library_.palettes[0].folderMissing = true;
    const std::string moved = tree_.File("Moved/Hits");
    // Cutting five characters removes "/Hits" and leaves the "Moved" folder. It has to be made
    // first, since a recursive fs::copy creates the target directory but not the parents above it.
    fs::create_directories(moved.substr(0, moved.size() - 5));
    fs::copy(original, moved, fs::copy_options::recursive);
    // Lowered here so that the check after the call shows that the relocation itself raised it.
    library_.fileInfoDirty = false;

    // The new root is passed with a trailing slash, yet the folder is expected without one,
    // otherwise row paths would be joined with a double slash. The result is the number of rows
    // kept, here both.
    EXPECT_EQ(RelocateLibraryFolder(library_, 0, moved + "/", false), 2);
    const LibraryPalette& palette = library_.palettes[0];
    EXPECT_EQ(palette.folder, moved);
    EXPECT_EQ(palette.files[0].path, moved + "/a.wav");
    EXPECT_EQ(palette.files[1].path, moved + "/Sub/b.wav");
    EXPECT_FALSE(palette.folderMissing);
    EXPECT_GT(palette.scanned, 0);
    EXPECT_TRUE(library_.fileInfoDirty);
    // The lookup takes no library, so a relocation has to pass the new path on to the file id
    // records as well as to the palette's rows.
    FileRef ref;
    ASSERT_TRUE(FindFileRef("00000000000000a1", ref));
    EXPECT_EQ(ref.path, moved + "/a.wav");
    // Reading the file back shows that the relocation also saved the palette, under its unchanged
    // name, so the new folder outlives the session.
    LibraryPalette stored = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(library_.dataFolder, "Hits"), stored));
    EXPECT_EQ(stored.folder, moved);

    // The way back takes its old root from the folder stored by the first relocation. Had that one
    // left the folder unchanged, the rows under Moved would no longer match and would be dropped.
    EXPECT_EQ(RelocateLibraryFolder(library_, 0, original, false), 2);
    EXPECT_EQ(library_.palettes[0].folder, original);
    EXPECT_EQ(library_.palettes[0].files[1].path, original + "/Sub/b.wav");
}

// Three rows, one for each outcome: x.wav exists under the new root and is kept, gone.wav has no
// counterpart there, and AB/y.wav lies outside the old root although its path begins with the same
// characters.
TEST_F(LibraryFoldersTest, RelocationDropsRowsThatAreMissingOrOutsideTheRoot) {
    const std::string oldRoot = tree_.File("A");
    const std::string newRoot = tree_.File("N");
    fs::create_directories(newRoot);
    // NB is the trap for a plain prefix comparison. Taking ".../A" off ".../AB/y.wav" leaves
    // "B/y.wav", and adding that to ".../N" gives ".../NB/y.wav", a file that exists. Without it
    // the row would be dropped merely as missing, and the test would prove nothing about the
    // separator.
    fs::create_directories(tree_.File("NB"));
    ASSERT_TRUE(WriteSeededTone(newRoot + "/x.wav", 1));
    ASSERT_TRUE(WriteSeededTone(tree_.File("NB/y.wav"), 2));
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "A";
    // The old root is never created on disk. Relocation has to work from the text of the old
    // paths, as the usual reason for it is that the old folder is gone.
    palette.folder = oldRoot;
    palette.files = {FolderRow(oldRoot + "/x.wav"), FolderRow(oldRoot + "/gone.wav"),
                     FolderRow(tree_.File("AB/y.wav"))};
    library_.palettes.push_back(palette);

    EXPECT_EQ(RelocateLibraryFolder(library_, 0, newRoot, false), 1);
    ASSERT_EQ(library_.palettes[0].files.size(), 1u);
    EXPECT_EQ(library_.palettes[0].files[0].path, newRoot + "/x.wav") << "/A does not hold /AB/y.wav";
}

// Losing every row would leave an empty palette, so this case has to count as a failure: the
// result is 0, a message is given, and folder and rows stay as they were.
TEST_F(LibraryFoldersTest, RelocationThatWouldKeepNothingChangesNothing) {
    AddPalette("Hits", tree_.File("Hits"), {"a.wav"});
    fs::create_directories(tree_.File("Empty"));
    std::string error;
    EXPECT_EQ(RelocateLibraryFolder(library_, 0, tree_.File("Empty"), false, &error), 0);
    EXPECT_NE(error.find("nothing was changed"), std::string::npos) << error;
    EXPECT_EQ(library_.palettes[0].folder, tree_.File("Hits"));
    EXPECT_EQ(library_.palettes[0].files.size(), 1u);

    error.clear();
    // An empty new root is refused with a message too. The text is cleared beforehand so that the
    // message of the previous call cannot satisfy the check.
    EXPECT_EQ(RelocateLibraryFolder(library_, 0, "", false, &error), 0);
    EXPECT_FALSE(error.empty());
    // Refused outright: busy, or no such palette.
    for (int index : {-1, 1}) EXPECT_EQ(RelocateLibraryFolder(library_, index, tree_.path().string(), false), 0);
    EXPECT_EQ(RelocateLibraryFolder(library_, 0, tree_.path().string(), true), 0);
    EXPECT_EQ(library_.palettes[0].folder, tree_.File("Hits"));
}

// The folders "/a", "/b" and "/c" are plain text here. Removal concerns the palette and its file
// in the data folder, not the sounds it lists.
TEST_F(LibraryFoldersTest, RemovingAPaletteLeavesTheOthers) {
    AddPalette("A", "/a", {"1.wav"});
    AddPalette("B", "/b", {"2.wav"});
    AddPalette("C", "/c", {"3.wav"});
    RemoveLibraryFolder(library_, 1, true);
    EXPECT_EQ(library_.palettes.size(), 3u) << "refused while busy";
    // With three palettes, index 3 is one past the end and must leave the list alone.
    RemoveLibraryFolder(library_, 3, false);
    EXPECT_EQ(library_.palettes.size(), 3u);

    RemoveLibraryFolder(library_, 1, false);
    // The middle palette is removed so that both neighbours can be checked: A stays at index 0 and
    // C moves from 2 to 1. Indexes held from before a removal are therefore stale.
    ASSERT_EQ(library_.palettes.size(), 2u);
    EXPECT_EQ(library_.palettes[0].name, "A");
    EXPECT_EQ(library_.palettes[1].name, "C");
    EXPECT_FALSE(fs::exists(LibraryFilePath(library_.dataFolder, "B")));
    EXPECT_TRUE(fs::exists(LibraryFilePath(library_.dataFolder, "A")));
    EXPECT_TRUE(fs::exists(LibraryFilePath(library_.dataFolder, "C")));
    fs::remove(LibraryFilePath(library_.dataFolder, "A"));
    RemoveLibraryFolder(library_, 0, false);  // a file already gone does not stop the removal
    EXPECT_EQ(library_.palettes.size(), 1u);
}

// A free name comes back unchanged. A taken one gets the lowest free number from 2 up: with "Hits"
// and "Hits 2" present the answer is "Hits 3", while "Other" gets "Other 2".
TEST_F(LibraryFoldersTest, UniqueNamesCountUpFromTwo) {
    for (const char* name : {"Hits", "Hits 2", "Other"}) {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = name;
        library_.palettes.push_back(palette);
    }
    EXPECT_EQ(MakeUniqueLibraryName(library_, "Free"), "Free");
    EXPECT_EQ(MakeUniqueLibraryName(library_, "Hits"), "Hits 3");
    EXPECT_EQ(MakeUniqueLibraryName(library_, "Other"), "Other 2");
    // Takes "Full 2" to "Full 99", and the plain "Full" follows below, so that counting up finds
    // no free number in that range and the fallback has to supply the suffix.
    for (int n = 2; n <= 99; ++n) {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = "Full " + std::to_string(n);
        library_.palettes.push_back(palette);
    }
    LibraryPalette full = InitLibraryPalette();
    full.name = "Full";
    library_.palettes.push_back(full);
    const std::string clock = MakeUniqueLibraryName(library_, "Full");
    // The fallback number is not predictable, so only its form is checked: the text starts with
    // "Full " and the part after those five characters is a number below 10000.
    EXPECT_EQ(clock.rfind("Full ", 0), 0u);
    EXPECT_LT(std::stoi(clock.substr(5)), 10000);
}

TEST_F(LibraryFoldersTest, SavedSelectionCopiesKnownRowsAndAnalysesTheRest) {
    const std::string known = tree_.File("known.wav");
    const std::string fresh = tree_.File("fresh.wav");
    ASSERT_TRUE(WriteSeededTone(known, 1));
    ASSERT_TRUE(WriteSeededTone(fresh, 2));
    ASSERT_TRUE(qvtest::WriteFileBytes(tree_.File("text.wav"), "not audio"));
    LibraryPalette early = InitLibraryPalette();
    early.name = "Early";
    // The same file is listed in two palettes with weights 0.1 and 0.9, and only the later row has
    // a file id. The saved row thus reveals which of them it was copied from.
    early.files = {FolderRow(known, 0.1f)};
    LibraryPalette late = InitLibraryPalette();
    late.name = "Late";
    late.files = {FolderRow(known, 0.9f)};
    late.files[0].fileId = "00000000000000b2";
    library_.palettes = {early, late};

    // Of six entries two remain. The first known.wav is copied, the empty path is skipped,
    // fresh.wav is analysed, the second known.wav is a duplicate, missing.wav does not exist and
    // text.wav cannot be read as audio. The order of the selection is kept.
    const int count = SaveSelectionAsPalette(
        library_, {known, "", fresh, known, tree_.File("missing.wav"), tree_.File("text.wav")}, "", "");
    EXPECT_EQ(count, 2);
    ASSERT_EQ(library_.palettes.size(), 3u);
    // This reference points into the palettes vector. It must not be used after the next
    // SaveSelectionAsPalette call, which appends to the vector and may move its elements.
    const LibraryPalette& saved = library_.palettes.back();
    EXPECT_EQ(saved.name, "Palette");
    EXPECT_TRUE(saved.savedPalette);
    EXPECT_TRUE(saved.folder.empty());
    EXPECT_TRUE(saved.inProject);
    EXPECT_EQ(saved.group, -1);
    EXPECT_GT(saved.scanned, 0);
    ASSERT_EQ(saved.files.size(), 2u);
    // Exact comparison of floats is right here, because the weight is copied and not computed.
    EXPECT_EQ(saved.files[0].weight, 0.9f) << "copied from the later palette";
    EXPECT_EQ(saved.files[0].fileId, "00000000000000b2");
    EXPECT_EQ(saved.files[1].path, fresh);
    EXPECT_GT(saved.files[1].duration, 0.2f) << "analysed";
    EXPECT_FALSE(saved.summary.empty());
    LibraryPalette stored = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(library_.dataFolder, "Palette"), stored));
    EXPECT_TRUE(stored.savedPalette);

    // With neither a source path nor a chosen name the default is "Palette", which is taken by
    // now, so the name is numbered like any other duplicate.
    EXPECT_EQ(SaveSelectionAsPalette(library_, {fresh}, "", ""), 1);
    EXPECT_EQ(library_.palettes.back().name, "Palette 2");
    // The third argument only lends its file name: the stem "Fast" gives "Fast Palette". The
    // second call with it then gets the number 2.
    EXPECT_EQ(SaveSelectionAsPalette(library_, {fresh}, "/sfx/Whooshes/Fast.wav", ""), 1);
    EXPECT_EQ(library_.palettes.back().name, "Fast Palette");
    EXPECT_EQ(SaveSelectionAsPalette(library_, {fresh}, "/sfx/Whooshes/Fast.wav", ""), 1);
    EXPECT_EQ(library_.palettes.back().name, "Fast Palette 2");
    // A chosen name is used as it stands, without "Palette" added.
    EXPECT_EQ(SaveSelectionAsPalette(library_, {fresh}, "", "Chosen"), 1);
    EXPECT_EQ(library_.palettes.back().name, "Chosen");
}

// A name is chosen in both calls, so the refusal comes from the lack of usable files. The data
// folder must stay empty as well, or a palette file would turn up at the next load.
TEST_F(LibraryFoldersTest, NothingUsableAddsNoPalette) {
    EXPECT_EQ(SaveSelectionAsPalette(library_, {}, "", "X"), 0);
    EXPECT_EQ(SaveSelectionAsPalette(library_, {"", tree_.File("missing.wav")}, "", "X"), 0);
    EXPECT_TRUE(library_.palettes.empty());
    EXPECT_TRUE(fs::is_empty(data_.path()));
}

TEST_F(LibraryFoldersTest, SavedPaletteNamesStayInsideTheDataFolder) {
    const std::string fresh = tree_.File("fresh.wav");
    ASSERT_TRUE(WriteSeededTone(fresh, 3));
    // Each name is unfit as a file name in its own way: parent steps with separators, a plain
    // separator, the parent folder itself, and a control character. Saving still succeeds, under a
    // changed name.
    for (const char* name : {"../../escape", "a/b", "..", "tab\there"}) {
        ASSERT_EQ(SaveSelectionAsPalette(library_, {fresh}, "", name), 1) << name;
        const std::string saved = library_.palettes.back().name;
        EXPECT_TRUE(IsSafePaletteName(saved)) << saved;
        EXPECT_TRUE(fs::exists(LibraryFilePath(library_.dataFolder, saved))) << saved;
    }
    // Separators turn into underscores while the dots stay, which is harmless to the path once no
    // separator is left. A bare ".." has nothing usable and falls back to "Palette".
    EXPECT_EQ(SafePaletteName("../../escape"), ".._.._escape");
    EXPECT_EQ(SafePaletteName(".."), "Palette");
    EXPECT_FALSE(fs::exists(tree_.path().parent_path() / "escape.qvlib"));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(data_.path())) files += entry.is_regular_file() ? 1 : 0;
    // Four saves must leave four regular files directly in the data folder. Fewer would mean that
    // one name overwrote another or that a file landed elsewhere.
    EXPECT_EQ(files, 4);
}

}  // namespace

namespace {

TEST(RemapPathToNewRootTest, MovesPathsOnlyToFilesThatOpenUnderTheNewRoot) {
    qvtest::TempDir tree;
    const std::string moved = tree.File("Moved");
    fs::create_directories(moved + "/Sub");
    // A directory with a sound file's name shows that mere existence of the new path is not
    // enough.
    fs::create_directories(moved + "/Folder.wav");
    ASSERT_TRUE(WriteSeededTone(moved + "/a.wav", 1));
    ASSERT_TRUE(WriteSeededTone(moved + "/Sub/b.wav", 2));
    // On a refusal, expected repeats the input path, since the function has to leave its argument
    // untouched when it returns false.
    struct Case {
        std::string oldRoot;
        std::string path;
        bool changed;
        std::string expected;
    };
    const Case cases[] = {
        {"/gone/Hits", "/gone/Hits/a.wav", true, moved + "/a.wav"},
        {"/gone/Hits", "/gone/Hits/Sub/b.wav", true, moved + "/Sub/b.wav"},
        {"/gone/Hits", "/gone/Hits/c.wav", false, "/gone/Hits/c.wav"},          // not under the new root
        {"/gone/Hits", "/gone/Hits/Folder.wav", false, "/gone/Hits/Folder.wav"},  // a folder is no file
        {"/gone/Hits", "/elsewhere/a.wav", false, "/elsewhere/a.wav"},          // not under the old root
        {"/gone/HITS", "/gone/Hits/a.wav", false, "/gone/Hits/a.wav"},          // compared byte for byte
        {"", "/gone/Hits/a.wav", false, "/gone/Hits/a.wav"},
        {"/gone/Hits", "", false, ""},
    };
    for (const Case& c : cases) {
        // Works on a copy because the path is rewritten in place; the case itself stays intact for
        // the failure messages.
        std::string path = c.path;
        EXPECT_EQ(RemapPathToNewRoot(c.oldRoot, moved, path), c.changed) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

}  // namespace
