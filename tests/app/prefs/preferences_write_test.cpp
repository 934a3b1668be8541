// Writing the preferences file: the key order, a whole round trip of every key, and texts that
// must never break the line format.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/prefs/preference_keys.h"
#include "app/prefs/preferences_read.h"
#include "app/prefs/preferences_write.h"
#include "app/prefs/recent_projects.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "library/records/sound_library.h"
#include "prefs_environment.h"

namespace {

using qvtest::PrefsTest;

// Keeps repeated keys and their order. A line without an equals sign comes back whole, because
// substr takes npos as the rest, so a stray line would show up as an entry of its own.
std::vector<std::string> KeysOf(const std::string& text) {
    std::vector<std::string> keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// Numbered("tm_w", 5) gives tm_w0 to tm_w4.
std::vector<std::string> Numbered(const std::string& stem, int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back(stem + std::to_string(i));
    return keys;
}

// Gives every bound key a value other than its default that its reading rule keeps.
void SetEveryKeyAwayFromItsDefault() {
    for (const PrefKey& key : GetPrefKeys()) {
        // The field is a variant of pointers, so the lambda is compiled once for each pointer type
        // and the constexpr tests pick the branch that fits it. The last branch takes whatever
        // type is left, the channel maps, so a new field type needs a test of its own before it.
        std::visit(
            [&](auto* field) {
                using Field = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<Field, bool> || std::is_same_v<Field, std::atomic<bool>>) {
                    *field = !*field;
                } else if constexpr (std::is_same_v<Field, int> || std::is_same_v<Field, std::atomic<int>>) {
                    // A key with a choose rule accepts only certain values, so a bound could be
                    // rejected when read. Without that rule the upper bound is taken, or lo + 1
                    // when the field already holds it or when lo > hi, which marks a key without a
                    // range. A ranged float lands 37% up: 0 to 10 would give 3.7.
                    if (key.choose) {
                        for (int candidate : {2, 16, 1, 44100, 3}) {
                            // A candidate counts only if it differs from the present value and the
                            // rule gives it back unchanged. If none passes, the field keeps its
                            // default and the round trip proves less for that key.
                            if (candidate != *field && key.choose(candidate, 0) == candidate) {
                                *field = candidate;
                                break;
                            }
                        }
                    } else {
                        *field = *field == int(key.hi) || key.lo > key.hi ? int(key.lo) + 1 : int(key.hi);
                    }
                } else if constexpr (std::is_same_v<Field, float> || std::is_same_v<Field, std::atomic<float>>) {
                    *field = key.lo <= key.hi ? float(key.lo + (key.hi - key.lo) * 0.37) : -2.5f;
                } else if constexpr (std::is_same_v<Field, int64_t>) {
                    *field = 1767225600;
                } else if constexpr (std::is_same_v<Field, uint32_t>) {
                    *field = 0xFF123456u;
                } else if constexpr (std::is_same_v<Field, std::string>) {
                    *field = key.key + " value";
                } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
                    *field = {"first note", "second note"};
                } else {
                    *field = {{"Desk|2", {1, 0}}, {"Room|8", {0, 1, 2, 3, 4, 5}}};
                }
            },
            key.field);
    }
    gApp.updateAvailable = true;
    gApp.recentProjects = {"/p/new.qvproj", "C:\\old\\old.qvproj"};
    // Only the first palette is filled in; the second keeps its defaults, and the round trip test
    // leaves it so on both writes.
    gLibrary.palettes.resize(2);
    gLibrary.palettes[0].folder = "/sfx/a|b";
    gLibrary.palettes[0].inProject = false;
    gLibrary.palettes[0].group = 4;
}

// Compares the whole sequence, so an added, missing, repeated or moved key fails. A new key has to
// be entered here at its place in the file.
TEST_F(PrefsTest, KeysAreWrittenInTheFileOrder) {
    // Opens the block from tm_totalSpots to the last tm_negMean; with false, tm_valid is written
    // but tm_w0 is not.
    gApp.traceAnalysis.model.tm_valid = true;
    // updateAvailableVersion is not set in this test, yet its key is expected once the flag is
    // true.
    gApp.updateAvailable = true;
    gApp.updateAvailablePageUrl = "https://x";
    gApp.updateAvailableDate = "2026-01-01";
    gApp.updateAvailableNote = {"a"};
    gApp.dismissedUpdateVersion = "1.0";
    // Given as b, B, a but expected as B, a, b: the names are written in byte order, where
    // capitals come before small letters.
    gApp.channelMaps = {{"b", {1}}, {"B", {2}}, {"a", {3}}};
    gApp.recentProjects = {"/p/x.qvproj"};
    // One palette with default contents is enough for a libraryEx line.
    gLibrary.palettes.resize(1);

    std::vector<std::string> expected = {
        "handleDuration", "handleFullSource", "avSyncOffsetMs", "fadeInDuration", "fadeOutDuration",
        "exportAAFMarkers", "exportAAFVolAuto", "exportAAFSourceChannels", "exportAAFMultichannelTracks",
        "exportFormatAAF", "exportFormatWAV", "exportWavMixdown", "exportWavStems", "exportWavLayout",
        "exportWavLUFSIndex", "exportSpatialMode", "spatialAmount", "spatialDiffuse", "monitorLayout",
        "monitorBinaural", "monitorGain", "chmap.B", "chmap.a", "chmap.b", "exportWavTracks", "exportWavClips",
        "exportReverbStem", "varCount", "varChannels", "varSampleRate", "varBitDepth", "varReverb",
        "varShowAdvanced", "varNameStyle", "varNormalize", "varNormalizeDb", "projectSampleRate",
        "maxEventDuration", "protectSilence", "destructiveEQ", "chainsImportAsGroup", "embedPrintToken",
        "extendShortSources", "channelOrderFallback", "sourceCacheMB", "showSpectralHeatmap", "scaleType", "scaleRoot",
        "pitchShiftProb", "freqShiftIntensity", "reverseProb", "fontSizePreset", "fontSizeAuto", "boldFonts",
        "theme", "colorByWeight", "showAdvancedInspector", "lastIntensityMode", "autoSaveEnabled",
        "audioFocusLatched", "autoSaveInterval", "maxBackups", "weightColorLow", "weightColorMid",
        "weightColorHigh", "reverbEnabled", "reverbSize", "reverbDecay", "reverbDamping", "reverbPreDelay",
        "reverbDiffusion", "reverbModulation", "reverbMacro", "reverbSend0", "reverbSend1", "reverbSend2",
        "tm_valid", "tm_totalSpots"};
    for (const std::string& key : Numbered("tm_w", 5)) expected.push_back(key);
    for (const char* key : {"tm_defaultCompositeMean", "tm_thresholdScale", "tm_subtleScale", "tm_spotCutoff",
                            "tm_gainA", "tm_gainB", "tm_weightBias", "tm_spotDurScale", "tm_sweepDurScale",
                            "tm_minGap", "tm_posCount"}) {
        expected.push_back(key);
    }
    // The test sets neither count, and all five means are expected on both sides.
    for (const std::string& key : Numbered("tm_posMean", 5)) expected.push_back(key);
    expected.push_back("tm_negCount");
    for (const std::string& key : Numbered("tm_negMean", 5)) expected.push_back(key);
    for (const char* key : {"showLauncherOnStartup", "updateCheckEnabled", "dismissedUpdateVersion",
                            "lastUpdateCheck", "updateAvailableVersion", "updateAvailablePageUrl",
                            "updateAvailableDate", "updateAvailableNote", "recentProject", "libraryEx"}) {
        expected.push_back(key);
    }
    EXPECT_EQ(KeysOf(BuildPrefsText()), expected);
}

TEST_F(PrefsTest, ConditionalKeysStayOutWhileTheirConditionIsFalse) {
    const std::string text = BuildPrefsText();
    EXPECT_NE(text.find("tm_valid=0\n"), std::string::npos);
    // These are searched as plain substrings, so "updateAvailable" and "chmap." each rule out a
    // whole family of keys, and no other key or value in the default text may contain them.
    for (const char* absent : {"tm_w0", "dismissedUpdateVersion", "updateAvailable", "chmap.", "recentProject",
                               "libraryEx"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    // Looking for neighbouring lines in one piece checks their order along with the format: two
    // decimals for the duration, 1 for true.
    EXPECT_NE(text.find("handleDuration=1.00\nhandleFullSource=1\n"), std::string::npos);
    EXPECT_NE(text.find("autoSaveInterval=300\n"), std::string::npos);
    EXPECT_NE(text.find("weightColorLow=#440154\nweightColorMid=#21918C\nweightColorHigh=#FDE725\n"),
              std::string::npos);
    EXPECT_NE(text.find("lastUpdateCheck=0\n"), std::string::npos);
}

// Writes, resets, reads and writes again, then compares the two texts. Comparing texts instead of
// fields tolerates digits that the format rounds away on the first write.
TEST_F(PrefsTest, EveryKeySurvivesASaveAndALoad) {
    SetEveryKeyAwayFromItsDefault();
    const std::string written = BuildPrefsText();
    // Without this reset the old values would still be in the globals, and a key the reader
    // dropped would go unnoticed.
    qvtest::ResetPrefsGlobals();
    PrefsReadState state;
    ReadPrefsText(written, state);
    // The reader leaves library rows in its state and not in gLibrary, so they are carried over by
    // hand before the second write. A missing row makes at(0) throw and fails the test.
    gLibrary.palettes.resize(2);
    gLibrary.palettes[0].folder = state.libraryEntries.at(0).folder;
    gLibrary.palettes[0].inProject = state.libraryEntries.at(0).inProject;
    gLibrary.palettes[0].group = state.libraryEntries.at(0).group;
    EXPECT_EQ(BuildPrefsText(), written);
    EXPECT_EQ(gApp.exportSpatialMode, 2);  // written from the amount and the diffusion
}

// Each text hides a line that names a real key. If a break reached the file, the read below would
// change the recent list, the theme or the backup count.
TEST_F(PrefsTest, OutsideTextsNeverStartALineOfTheirOwn) {
    gApp.updateAvailable = true;
    gApp.updateAvailableVersion = "9.9\nrecentProject=/evil.qvproj";
    gApp.updateAvailableNote = {"line one\r\ntheme=5"};
    gApp.dismissedUpdateVersion = "1\nmaxBackups=50";
    // A name with an equals sign would move the point where key and value are split, so it is left
    // out just like one with a line break.
    gApp.channelMaps = {{"bad=key", {1}}, {"bad\nkey", {2}}, {"good", {3, 4}}};
    gLibrary.palettes.resize(2);
    gLibrary.palettes[0].folder = "/sfx/line\nbreak";
    gLibrary.palettes[1].folder = "/sfx/ok";

    // The capture has to begin before the text is built, since the message is printed during the
    // build. The 0 in it is the palette's index.
    testing::internal::CaptureStdout();
    const std::string written = BuildPrefsText();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[SavePrefs] Skipping library folder with a line break 0"),
              std::string::npos);
    EXPECT_NE(written.find("chmap.good=3,4\n"), std::string::npos);
    EXPECT_EQ(written.find("chmap.bad"), std::string::npos);

    qvtest::ResetPrefsGlobals();
    PrefsReadState state;
    ReadPrefsText(written, state);
    EXPECT_TRUE(gApp.recentProjects.empty());
    EXPECT_EQ(gApp.theme, 0);
    EXPECT_EQ(gApp.maxBackups, 5);
    // The line break became one space and the rest stayed in the value, including its own equals
    // sign.
    EXPECT_EQ(gApp.updateAvailableVersion, "9.9 recentProject=/evil.qvproj");
    ASSERT_EQ(state.libraryEntries.size(), 1u);
    EXPECT_EQ(state.libraryEntries[0].folder, "/sfx/ok");
}

// Only the entry with a control character is reported, under its index 1. The empty one and the
// one without a separator are dropped silently, which the exact match on the output proves, while
// backslashes alone count as separators.
TEST_F(PrefsTest, CorruptedRecentEntriesAreSkippedWithAMessage) {
    gApp.recentProjects = {"/p/a.qvproj", "/p/b\x07.qvproj", "", "nosep", "\\\\only\\backslashes.qvproj"};
    testing::internal::CaptureStdout();
    const std::string written = BuildPrefsText();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "[SavePrefs] Skipping corrupted recent project entry 1\n");
    EXPECT_NE(written.find("recentProject=/p/a.qvproj\nrecentProject=\\\\only\\backslashes.qvproj\n"),
              std::string::npos);
}

// Eleven additions push out the oldest, /p/0, leaving /p/10 down to /p/1 with the newest first.
TEST_F(PrefsTest, RecentListKeepsTheTenNewestWithoutDuplicates) {
    for (int i = 0; i < 11; ++i) AddRecentProject(gApp, "/p/" + std::to_string(i) + ".qvproj");
    ASSERT_EQ(gApp.recentProjects.size(), 10u);
    EXPECT_EQ(gApp.recentProjects.front(), "/p/10.qvproj");
    EXPECT_EQ(gApp.recentProjects.back(), "/p/1.qvproj");
    EXPECT_TRUE(gApp.recentMenuDirty);

    // Adding a path already in the list moves it to the front and leaves the size at ten.
    AddRecentProject(gApp, "/p/5.qvproj");
    EXPECT_EQ(gApp.recentProjects.size(), 10u);
    EXPECT_EQ(gApp.recentProjects.front(), "/p/5.qvproj");
    EXPECT_EQ(std::count(gApp.recentProjects.begin(), gApp.recentProjects.end(), "/p/5.qvproj"), 1);

    // An empty path, a bare file name and a path with a control character are all refused without
    // touching the list.
    for (const char* ignored : {"", "name-only.qvproj", "/p/ctl\n.qvproj"}) AddRecentProject(gApp, ignored);
    EXPECT_EQ(gApp.recentProjects.front(), "/p/5.qvproj");
    AddRecentProject(gApp, "\\\\only\\back.qvproj");
    EXPECT_EQ(gApp.recentProjects.front(), "\\\\only\\back.qvproj");
}

TEST_F(PrefsTest, SavingIsAtomicAndWaitsForTheFirstLoad) {
    gApp.varCount = 42;
    SavePrefs();
    EXPECT_FALSE(std::filesystem::exists(PrefsFile())) << "saved defaults over a file never read";

    LoadPrefs();  // no file yet: the defaults stand, saving is allowed from now on
    // Set again so that the saved value does not depend on what the load did to the earlier 42.
    gApp.varCount = 42;
    SavePrefs();
    // The leading line break makes this match a whole key and not the end of a longer one.
    EXPECT_NE(ReadPrefsFile().find("\nvarCount=42\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(PrefsFile() + ".tmp"));
}

TEST_F(PrefsTest, WithoutAnyFolderVariableNothingIsReadOrWritten) {
    for (const char* name : {"APPDATA", "USERPROFILE", "XDG_DATA_HOME", "HOME"}) qvtest::SetVariable(name, std::nullopt);
    EXPECT_EQ(GetPrefsPath(), "");
    // The load goes first because a save before it writes nothing anyway, which would hide the
    // effect of the missing folders.
    LoadPrefs();
    SavePrefs();
    // PrefsFile is built from the fixture's own folder and not from the variables, so it still
    // names the place a file would have had.
    EXPECT_FALSE(std::filesystem::exists(PrefsFile()));
    EXPECT_EQ(gApp.varCount, 8);
}

}  // namespace
