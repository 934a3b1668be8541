// Multi-mono grouping by channel suffix and the channel labels of library files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/records/channel_interpret_overrides.h"
#include "library/records/multi_mono_groups.h"
#include "library/records/sound_library.h"

namespace {

// Builds a row without touching the disk. The name is the text between the last slash and the last
// dot, so /s/Rain.L.wav becomes Rain.L and keeps its channel suffix. layoutClass stays
// undetermined, as it does for a file without a channel map.
LibraryFile Mono(const std::string& path, float rate = 48000.0f, float seconds = 2.0f, int channels = 1) {
    LibraryFile file = InitLibraryFile();
    file.path = path;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    file.name = path.substr(slash + 1, dot - slash - 1);
    file.sampleRate = rate;
    file.duration = seconds;
    file.channels = channels;
    return file;
}

TEST(ParseChannelSuffixTest, Table) {
    struct Case {
        const char* stem;
        int channel;
        const char* base;
    };
    // The suffix is what follows the last underscore, dot or hyphen, in any letter case, and the
    // base is everything before that separator: a_b-LTR gives channel 10 and base a_b.
    // Rain_L_take2 fails because its last part is take2, and .L fails because no base would be
    // left.
    const Case cases[] = {
        {"Rain_L", 0, "Rain"},      {"Rain.R", 1, "Rain"},      {"Rain-C", 2, "Rain"},
        {"Rain_lfe", 3, "Rain"},    {"Rain_l", 0, "Rain"},      {"Rain_rs", 5, "Rain"},
        {"Rain_Lrs", 6, "Rain"},    {"Rain_RRS", 7, "Rain"},    {"Rain_ltf", 8, "Rain"},
        {"Rain_RTF", 9, "Rain"},    {"a_b-LTR", 10, "a_b"},     {"x.y_RTR", 11, "x.y"},
        {".L", -1, ""},             {"Rain_", -1, ""},          {"RainL", -1, ""},
        {"Rain_Left", -1, ""},      {"Rain_L_take2", -1, ""},   {"", -1, ""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the empty base expected from a failed parse can't be a
        // leftover from the case before.
        std::string base;
        EXPECT_EQ(ParseChannelSuffix(c.stem, base), c.channel) << c.stem;
        EXPECT_EQ(base, c.base) << c.stem;
    }
    // A byte after the letters, even a NUL, makes another suffix.
    std::string base;
    // The explicit length of 7 keeps the NUL in the string; built from the bare literal it would
    // be Rain_L and parse as channel 0.
    EXPECT_EQ(ParseChannelSuffix(std::string("Rain_L\0", 7), base), -1);
    EXPECT_EQ(ParseChannelSuffix("Rain_LFEx", base), -1);
}

// The channels list runs parallel to the rows, with -1 for a row that must stay ungrouped.
struct GroupCase {
    const char* what;
    std::vector<LibraryFile> rows;
    std::vector<int> channels;  // expected groupChannel per row
};

TEST(GroupMultiMonoFilesTest, Cases) {
    // Rows join only when folder, base name, rate and length agree and each is a one-channel file.
    // 48001 / 48000 seconds is a single frame longer than one second, and that is enough to keep a
    // pair apart. When two files claim the same channel, as Rain_L and Rain.L do, the whole set
    // stays ungrouped. Wind_L with Wind_C shows that a set needs two different channels, not left
    // and right in particular.
    std::vector<GroupCase> cases = {
        {"pair", {Mono("/s/Rain_L.wav"), Mono("/s/Rain_R.wav")}, {0, 1}},
        {"alone", {Mono("/s/Rain_L.wav")}, {-1}},
        {"mixed separators", {Mono("/s/Rain.L.wav"), Mono("/s/Rain-R.wav")}, {0, 1}},
        {"case", {Mono("/s/Rain_l.wav"), Mono("/s/Rain_rs.wav")}, {0, 5}},
        {"two folders", {Mono("/s/a/Rain_L.wav"), Mono("/s/b/Rain_R.wav")}, {-1, -1}},
        {"rates", {Mono("/s/Rain_L.wav", 48000), Mono("/s/Rain_R.wav", 44100)}, {-1, -1}},
        {"lengths", {Mono("/s/Rain_L.wav", 48000, 1.0f), Mono("/s/Rain_R.wav", 48000, 48001.0f / 48000)}, {-1, -1}},
        {"channel twice", {Mono("/s/Rain_L.wav"), Mono("/s/Rain_R.wav"), Mono("/s/Rain.L.wav")}, {-1, -1, -1}},
        {"stereo", {Mono("/s/Rain_L.wav", 48000, 2, 2), Mono("/s/Rain_R.wav")}, {-1, -1}},
        {"zero rate", {Mono("/s/Rain_L.wav", 0), Mono("/s/Rain_R.wav", 0)}, {-1, -1}},
        {"two sets",
         {Mono("/s/Rain_L.wav"), Mono("/s/Wind_L.wav"), Mono("/s/Rain_R.wav"), Mono("/s/Wind_C.wav"),
          Mono("/s/Other.wav")},
         {0, 0, 1, 2, -1}},
    };
    for (GroupCase& c : cases) {
        for (LibraryFile& row : c.rows) {
            row.groupHash = 99;  // stale values are rewritten
            row.groupChannel = 7;
        }
        GroupMultiMonoFiles(c.rows);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(c.rows[i].groupChannel, c.channels[i]) << c.what << " row " << i;
            // The two fields must agree: groupHash is 0 exactly where groupChannel is negative.
            EXPECT_EQ(c.rows[i].groupHash == 0, c.channels[i] < 0) << c.what << " row " << i;
        }
    }
    // Members of one set share the identity; different sets differ.
    std::vector<LibraryFile> rows = {Mono("/s/Rain_L.wav"), Mono("/s/Rain_R.wav"), Mono("/s/Wind_L.wav"),
                                     Mono("/s/Wind_R.wav")};
    GroupMultiMonoFiles(rows);
    EXPECT_EQ(rows[0].groupHash, rows[1].groupHash);
    EXPECT_EQ(rows[2].groupHash, rows[3].groupHash);
    EXPECT_NE(rows[0].groupHash, rows[2].groupHash);
}

TEST(ChannelLayoutTest, ClassesAndLabels) {
    ChannelRoles none;
    ChannelRoles layout;
    layout.hasLayout = true;
    ChannelRoles ambi;
    ambi.ambisonic = true;
    // The ambisonic flag decides the class even at four channels, a count that would be quad with
    // a layout.
    EXPECT_EQ(ChannelLayoutClass(4, ambi), kLayoutAmbisonic);
    EXPECT_EQ(ChannelLayoutClass(0, none), kLayoutUnrecognised);
    EXPECT_EQ(ChannelLayoutClass(1, none), kLayoutMono);
    // One and two channels get a class without any layout information, whereas six stay
    // unrecognised until hasLayout is set.
    EXPECT_EQ(ChannelLayoutClass(2, none), kLayoutStereo);
    EXPECT_EQ(ChannelLayoutClass(6, none), kLayoutUnrecognised);
    const int counts[] = {3, 4, 5, 6, 7, 8, 10, 12, 16};
    // Seven and sixteen channels have no class of their own even with a layout, hence the two
    // zeros.
    const int classes[] = {3, 4, 5, 6, 0, 7, 8, 9, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ChannelLayoutClass(counts[i], layout), classes[i]) << counts[i];

    const char* labels[] = {"mono", "stereo", "LCR", "quad", "5.0", "5.1", "7.1", "7.1.2", "7.1.4", "ambisonic"};
    // For classes 1 to 10 the label comes from the class alone; the channel count of 2 passed here
    // has no effect.
    for (int c = 1; c <= 10; ++c) EXPECT_EQ(ChannelLayoutLabel(c, 2), labels[c - 1]);
    // Class 0 falls back to the channel count, and a negative count is shown as 0.
    EXPECT_EQ(ChannelLayoutLabel(0, 7), "7ch");
    EXPECT_EQ(ChannelLayoutLabel(-1, -3), "0ch");
}

TEST(GetFileChannelLabelTest, InterpretationAndIndex) {
    SoundLibrary library;
    InitSoundLibrary(library);
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "P";
    palette.files.push_back(Mono("/s/six.wav", 48000, 2, 6));  // no channel map: layoutClass -1
    palette.files.push_back(Mono("/s/stereo.wav", 48000, 2, 2));
    palette.files.back().layoutClass = kLayoutStereo;
    library.palettes.push_back(palette);
    // Runs after the palette is in place, since it works from the library's palettes.
    RebuildChannelInterpretMap(library);

    EXPECT_EQ(GetFileChannelLabel(library, ""), "");
    EXPECT_EQ(GetFileChannelLabel(library, "/s/absent.wav"), "");
    // Even lookups that find nothing build the index and lower the flag, which a new library has
    // raised.
    EXPECT_FALSE(library.fileInfoDirty);
    // The row carries no layout class, yet under the default interpretation six channels read as
    // 5.1.
    EXPECT_EQ(GetFileChannelLabel(library, "/s/six.wav"), "5.1");
    EXPECT_EQ(GetFileChannelLabel(library, "/s/stereo.wav"), "stereo");
    ASSERT_EQ(library.fileInfo.count("/s/six.wav"), 1u);
    EXPECT_EQ(library.fileInfo["/s/six.wav"].channels, 6);

    // Each new interpretation must show in the very next lookup, without the test marking the
    // index dirty itself.
    EXPECT_TRUE(SetFileChannelInterpret(library, "/s/six.wav", kInterpretDiscrete));
    EXPECT_EQ(GetFileChannelLabel(library, "/s/six.wav"), "6ch");
    EXPECT_TRUE(SetFileChannelInterpret(library, "/s/six.wav", kInterpretAmbisonic));
    EXPECT_EQ(GetFileChannelLabel(library, "/s/six.wav"), "ambisonic");
    EXPECT_TRUE(SetFileChannelInterpret(library, "/s/six.wav", kInterpretSurround));
    EXPECT_EQ(GetFileChannelLabel(library, "/s/six.wav"), "5.1");

    // A clean index is not rebuilt; a dirty one is.
    library.palettes[0].files[1].channels = 1;
    library.palettes[0].files[1].layoutClass = kLayoutMono;
    // The row was edited directly, so with the flag held down the lookup must still answer from
    // the old entry, stereo.
    library.fileInfoDirty = false;
    EXPECT_EQ(GetFileChannelLabel(library, "/s/stereo.wav"), "stereo");
    library.fileInfoDirty = true;
    EXPECT_EQ(GetFileChannelLabel(library, "/s/stereo.wav"), "mono");

    library.palettes.clear();
    RebuildChannelInterpretMap(library);
}

}  // namespace
