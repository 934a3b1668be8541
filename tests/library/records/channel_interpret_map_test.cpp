// The channel-interpretation map kept from the library, per-file overrides and the channel-count cache.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/records/channel_interpret_overrides.h"
#include "library/records/sound_library.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// An interpret value of 0 means that the row has no choice of its own and follows its palette.
LibraryFile Row(const std::string& path, int interpret = 0) {
    LibraryFile file = InitLibraryFile();
    file.path = path;
    file.interpret = interpret;
    return file;
}

LibraryPalette Palette(const std::string& name, int paletteInterpret, std::vector<LibraryFile> files) {
    LibraryPalette palette = InitLibraryPalette();
    palette.name = name;
    palette.paletteInterpret = paletteInterpret;
    palette.files = std::move(files);
    return palette;
}

// The interpretation map and the save hook are shared by the whole program, while the library
// belongs to the fixture. Both ends of a test therefore reset all three.
class ChannelInterpretMapTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    void Reset() {
        // The library is emptied first, because the map is rebuilt from its palettes: in the other
        // order it would keep the entries of the last test.
        InitSoundLibrary(library_);
        RebuildChannelInterpretMap(library_);
        // One test installs a hook that refers to a local vector. Clearing it here keeps it from
        // being called once that vector is gone.
        GetPaletteSaveHook() = nullptr;
    }
    SoundLibrary library_;
};

TEST_F(ChannelInterpretMapTest, RowOverrideOrPaletteDefault) {
    // field.wav has no value of its own and takes the palette's, while quad.wav keeps its own 1.
    // Palette C then lists quad.wav with 2, and that later value is the one looked up below.
    library_.palettes.push_back(Palette("A", kInterpretAmbisonic, {Row("/a/field.wav"), Row("/a/quad.wav", 1)}));
    library_.palettes.push_back(Palette("B", 0, {Row("/b/auto.wav"), Row("/b/disc.wav", 2)}));
    // A later row with the same path overwrites an earlier one.
    library_.palettes.push_back(Palette("C", 0, {Row("/a/quad.wav", 2)}));
    RebuildChannelInterpretMap(library_);
    EXPECT_EQ(GetFileChannelInterpret("/a/field.wav"), kInterpretAmbisonic);
    EXPECT_EQ(GetFileChannelInterpret("/a/quad.wav"), kInterpretDiscrete);
    EXPECT_EQ(GetFileChannelInterpret("/b/auto.wav"), kInterpretAuto);
    EXPECT_EQ(GetFileChannelInterpret("/b/disc.wav"), kInterpretDiscrete);
    EXPECT_EQ(GetFileChannelInterpret("/nowhere.wav"), kInterpretAuto);
    EXPECT_EQ(GetFileChannelInterpret(""), kInterpretAuto);
    {
        ChannelInterpretMap& map = GetChannelInterpretMap();
        // The entries are read directly, so the map's own mutex must be held. The block releases
        // it before the rebuild below works on the same map.
        std::lock_guard<std::mutex> lock(map.mutex);
        EXPECT_EQ(map.entries.count("/b/auto.wav"), 0u);  // only non-zero values are held
    }
    library_.palettes.clear();
    RebuildChannelInterpretMap(library_);
    EXPECT_EQ(GetFileChannelInterpret("/a/field.wav"), kInterpretAuto);
}

TEST_F(ChannelInterpretMapTest, SetFileChannelInterpretChangesEveryPaletteAndSavesEach) {
    library_.palettes.push_back(Palette("A", 0, {Row("/x.wav"), Row("/y.wav")}));
    library_.palettes.push_back(Palette("B", 0, {Row("/x.wav")}));
    library_.palettes.push_back(Palette("C", 0, {Row("/z.wav")}));
    library_.dataFolder = "/data";
    std::vector<std::string> saved;
    // Takes the place of writing to disk and notes which palettes are saved. Palette C does not
    // hold the path, so it must not turn up here.
    GetPaletteSaveHook() = [&](const LibraryPalette& palette, const std::string& folder) {
        EXPECT_EQ(folder, "/data");
        EXPECT_EQ(palette.files[0].interpret, kInterpretDiscrete);  // saved after the change
        saved.push_back(palette.name);
        return true;
    };
    library_.fileInfoDirty = false;
    EXPECT_TRUE(SetFileChannelInterpret(library_, "/x.wav", kInterpretDiscrete));
    EXPECT_EQ(saved, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(library_.fileInfoDirty);
    EXPECT_EQ(GetFileChannelInterpret("/x.wav"), kInterpretDiscrete);
    // The other file of a changed palette keeps its value.
    EXPECT_EQ(library_.palettes[0].files[1].interpret, 0);

    // The same value again changes and saves nothing.
    saved.clear();
    library_.fileInfoDirty = false;
    EXPECT_FALSE(SetFileChannelInterpret(library_, "/x.wav", kInterpretDiscrete));
    // A path that no palette holds counts as no change, so it returns false and saves nothing.
    EXPECT_FALSE(SetFileChannelInterpret(library_, "/absent.wav", kInterpretSurround));
    EXPECT_TRUE(saved.empty());
    EXPECT_FALSE(library_.fileInfoDirty);

    // Without a data folder nothing is saved, but the change holds.
    library_.dataFolder.clear();
    // The return value tells whether a row changed, not whether something was saved.
    EXPECT_TRUE(SetFileChannelInterpret(library_, "/x.wav", kInterpretAuto));
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(GetFileChannelInterpret("/x.wav"), kInterpretAuto);
}

TEST(ChannelCountCacheTest, CountsAndLateFiles) {
    qvtest::TempDir dir;
    EXPECT_EQ(GetCachedChannelCount(""), 0);
    const std::string path = dir.File("late.wav");
    // Not there yet: 0, and the failure is not remembered.
    EXPECT_EQ(GetCachedChannelCount(path), 0);
    qvtest::SoundFileShape shape;
    // Three channels cannot be mistaken for a mono or stereo default, nor for the 0 of a failed
    // read.
    shape.channels = 3;
    shape.frames = 100;
    ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [](std::int64_t, int) { return 0.0f; }));
    EXPECT_EQ(GetCachedChannelCount(path), 3);
    // A hit comes from the cache even once the file is gone.
    std::filesystem::remove(path);
    EXPECT_EQ(GetCachedChannelCount(path), 3);
}

}  // namespace
