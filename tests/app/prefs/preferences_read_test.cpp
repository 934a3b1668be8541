// Reading the preferences file: every key's clamp or rule, hostile files, and the line format.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/prefs/preference_keys.h"
#include "app/prefs/preferences_read.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "prefs_environment.h"
#include "project/project_document.h"
#include "support/pref_range_check.h"

namespace {

using qvtest::PrefsTest;

// One file per hostile value, every key set to it.
struct HostileValue {
    // Becomes the last part of the test's name, so it may hold only letters and digits and must
    // differ from entry to entry.
    const char* name;
    const char* text;
};

// GoogleTest finds this function by the argument's type and uses it in its messages, which then
// show the short name instead of the bytes of the struct.
void PrintTo(const HostileValue& value, std::ostream* os) { *os << value.name; }

class HostileFile : public PrefsTest, public ::testing::WithParamInterface<HostileValue> {};

TEST_P(HostileFile, EveryValueEndsInsideItsRange) {
    std::string text;
    // Each key gets the same text whatever its type, so keys for text and lists meet the numbers
    // too, and number keys meet the letters.
    for (const PrefKey& key : GetPrefKeys()) text += key.key + "=" + GetParam().text + "\n";
    WritePrefsFile(text);
    Restart();
    // One check covers all keys, and its text goes into the failure message together with the
    // value that caused it.
    EXPECT_EQ(qvtest::PrefValuesOutsideTheirRanges(), "") << "value " << GetParam().text;
}

// The entries aim at different steps of number parsing. 1e400 is too large for a double and 1e-400
// too small, 1e30 fits a float but no int, and 2147483648 is one more than a 32-bit int can hold.
// Others test leading blanks, trailing letters, hexadecimal digits and text that is no number at
// all.
const HostileValue kHostileValues[] = {
    {"NaN", "nan"},
    {"MinusNaN", "-nan"},
    {"Inf", "inf"},
    {"MinusInf", "-inf"},
    {"Infinity", "infinity"},
    {"Huge", "1e30"},
    {"MinusHuge", "-1e30"},
    {"Overflow", "1e400"},
    {"MinusOverflow", "-1e400"},
    {"Underflow", "1e-400"},
    {"TwentyDigits", "99999999999999999999"},
    {"MinusTwentyDigits", "-99999999999999999999"},
    {"IntMaxPlusOne", "2147483648"},
    {"IntMinMinusOne", "-2147483649"},
    {"SpacesAndTrailingText", "  -7.5xyz"},
    {"Empty", ""},
    {"Letters", "abc"},
    {"Hex", "0x7fffffff"},
    {"PlusSign", "+5"},
    {"LeadingTab", "\t3"},
    {"MinusZero", "-0"},
    {"Fraction", "3.99"},
    {"ColourText", "#FFFFFF"},
    {"CommaList", "1,2,3"},
};

INSTANTIATE_TEST_SUITE_P(Values, HostileFile, ::testing::ValuesIn(kHostileValues),
                         [](const ::testing::TestParamInfo<HostileValue>& info) {
                             // The raw text would not do as a test name, since "-nan" or an empty
                             // value is not allowed there.
                             return std::string(info.param.name);
                         });

struct ReadCase {
    const char* line;
    // A function and not a value, because it must be evaluated after the line has been read.
    // Returning double lets whole numbers, switches and floats share one table.
    std::function<double()> value;
    // For a float field the table uses a float literal: 0.01f widens to the same double as the
    // stored field, whereas 0.01 would differ from it.
    double expected;
};

TEST_F(PrefsTest, EachKeyReadsThroughItsOwnRule) {
    // Two kinds of rule appear. A range moves a value to its nearest end, as with 100 to 60 or
    // theme 9 to 6. A fixed choice falls back to one set value, so a rate of 22050 gives 48000 and
    // 7 channels give 1. Switches look at the whole number: -2 counts as on, 0.9 as off.
    const std::vector<ReadCase> cases = {
        {"handleDuration=100", [] { return gApp.exportSwitches.handleDuration; }, 60.0},
        {"handleDuration=0", [] { return gApp.exportSwitches.handleDuration; }, 0.01f},
        {"avSyncOffsetMs=-900", [] { return gApp.avSyncOffsetMs; }, -500.0},
        {"varCount=0", [] { return gApp.varCount; }, 1},
        {"maxBackups=0", [] { return gApp.maxBackups; }, 1},
        {"theme=9", [] { return gApp.theme; }, 6},
        {"varSampleRate=22050", [] { return gApp.varSampleRate; }, 48000},
        {"varSampleRate=88200", [] { return gApp.varSampleRate; }, 88200},
        {"varChannels=7", [] { return gApp.varChannels; }, 1},
        {"varChannels=2", [] { return gApp.varChannels; }, 2},
        {"varBitDepth=32", [] { return gApp.varBitDepth; }, 24},
        {"varBitDepth=16", [] { return gApp.varBitDepth; }, 16},
        {"varNameStyle=2", [] { return gApp.varNameStyle; }, 0},
        {"varNormalizeDb=-40", [] { return gApp.varNormalizeDb; }, -24},
        {"projectSampleRate=96000", [] { return gApp.projectSampleRate; }, 96000},
        {"maxEventDuration=0", [] { return gDoc.maxEventDuration; }, 0.1f},
        {"scaleType=17", [] { return gDoc.scaleType; }, 16},
        {"reverseProb=-1", [] { return gDoc.reverseProb; }, 0},
        {"autoSaveInterval=5", [] { return gApp.autoSaveInterval; }, 30.0},
        {"monitorGain=11", [] { return gEngine.monitorGain.load(); }, 10.0},
        {"reverbPreDelay=0.5", [] { return gEngine.reverbSettings.preDelay; }, 0.2f},
        {"reverbSend2=-3", [] { return gEngine.reverbSettings.groupSends[2]; }, 0.0},
        {"tm_posCount=-4", [] { return gApp.traceAnalysis.model.tm_posCount; }, 0},
        {"tm_totalSpots=12", [] { return gApp.traceAnalysis.model.tm_totalSpots; }, 12},
        {"tm_w3=-7.5", [] { return gApp.traceAnalysis.model.tm_w[3]; }, -7.5},
        {"lastUpdateCheck=9999999999999", [] { return double(gApp.lastUpdateCheck); }, 9999999999999.0},
        {"exportFormatWAV=-2", [] { return gApp.exportSwitches.exportFormatWAV; }, 1},
        {"exportFormatAAF=0.9", [] { return gApp.exportSwitches.exportFormatAAF; }, 0},
        // NaN and infinities are ignored: the default stays.
        {"handleDuration=nan", [] { return gApp.exportSwitches.handleDuration; }, 1.0},
        {"monitorGain=inf", [] { return gEngine.monitorGain.load(); }, 1.0},
        {"tm_w0=nan", [] { return gApp.traceAnalysis.model.tm_w[0]; }, 0.6f},
        {"reverbSize=-inf", [] { return gEngine.reverbSettings.size; }, 0.5},
    };
    for (const ReadCase& c : cases) {
        // Every case starts from the defaults; the cases with nan and inf expect exactly those to
        // remain.
        qvtest::ResetPrefsGlobals();
        PrefsReadState state;
        ReadPrefsText(c.line, state);
        EXPECT_DOUBLE_EQ(c.value(), c.expected) << c.line;
    }
}

TEST_F(PrefsTest, AnUnlistedProjectRateLeavesTheCurrentOne) {
    gApp.projectSampleRate = 96000;
    PrefsReadState state;
    // The same 22050 turns varSampleRate into 48000, but this key has no fallback and keeps the
    // rate that is set.
    ReadPrefsText("projectSampleRate=22050\n", state);
    EXPECT_EQ(gApp.projectSampleRate, 96000);
}

TEST_F(PrefsTest, UnknownKeysLinesWithoutEqualsAndLegacyKeysChangeNothing) {
    // The full text of all stored values serves as a snapshot, so a change to any of them would
    // show.
    const std::string before = BuildPrefsText();
    PrefsReadState state;
    // Keys match exactly: "varcount" differs in case and " varCount" starts with a space, so both
    // count as unknown, as does the empty key in "=5".
    ReadPrefsText("nonsense\nvarcount=3\n varCount=3\nmaxLayersPerEvent=9\nweightColorExtra=#000000\n=5\n\n",
                  state);
    EXPECT_EQ(BuildPrefsText(), before);
}

TEST_F(PrefsTest, LinesEndInLineFeedOrCarriageReturnLineFeed) {
    PrefsReadState state;
    // The last line has no line end at all and must still be read.
    ReadPrefsText("varCount=5\r\ndismissedUpdateVersion=1.2\r\nmaxBackups=7", state);
    EXPECT_EQ(gApp.varCount, 5);
    // A text value reveals a carriage return left at its end, which a number would hide because
    // parsing stops in front of it.
    EXPECT_EQ(gApp.dismissedUpdateVersion, "1.2");
    EXPECT_EQ(gApp.maxBackups, 7);
}

TEST_F(PrefsTest, ALongLineIsReadWholeAndNeverSplitIntoASecondKey) {
    // Cut into 1023-character pieces, the tail would read as its own "theme=6" line.
    const std::string prefix = "dismissedUpdateVersion=";
    // The prefix has 23 characters, so 1000 times x follows and "theme=6" begins right after
    // character 1023.
    const std::string value = std::string(1023 - prefix.size(), 'x') + "theme=6";
    PrefsReadState state;
    ReadPrefsText(prefix + value + "\n", state);
    EXPECT_EQ(gApp.dismissedUpdateVersion, value);
    EXPECT_EQ(gApp.theme, 0);
}

TEST_F(PrefsTest, WeightColoursReadInEitherCaseAndAMalformedOneIsIgnored) {
    PrefsReadState state;
    // The second colour has only five digits and the third contains letters that are not
    // hexadecimal.
    ReadPrefsText("weightColorLow=#21918c\nweightColorMid=#12345\nweightColorHigh=#GG0000\n", state);
    // The stored number runs alpha, blue, green, red from its highest byte down. "#21918c" has red
    // 21, green 91 and blue 8c, which gives FF 8C 91 21.
    EXPECT_EQ(gApp.weightColorLow, 0xFF8C9121u);
    EXPECT_EQ(gApp.weightColorMid, 0xFF8C9121u);   // default kept
    EXPECT_EQ(gApp.weightColorHigh, 0xFF25E7FDu);  // default kept
}

TEST_F(PrefsTest, ChannelMapsSkipEmptyPiecesAndAnEmptyListChangesNothing) {
    // Set beforehand so that the empty list in the first line has something it could wipe out.
    gApp.channelMaps["Speakers|8"] = {4, 5};
    PrefsReadState state;
    // The device name is everything between "chmap." and the equals sign, bar included, and it may
    // be empty. The blank piece in "1,,2" is skipped and not read as 0.
    ReadPrefsText("chmap.Speakers|8=\nchmap.Desk|2=1,,2\nchmap.=3\n", state);
    EXPECT_EQ(gApp.channelMaps["Speakers|8"], (std::vector<int>{4, 5}));
    EXPECT_EQ(gApp.channelMaps["Desk|2"], (std::vector<int>{1, 2}));
    EXPECT_EQ(gApp.channelMaps[""], (std::vector<int>{3}));
}

TEST_F(PrefsTest, ChannelMapsAreCappedInNumberAndLength) {
    std::string text;
    for (int i = 0; i < kMaxStoredChannelMaps + 50; ++i) text += "chmap.Device" + std::to_string(i) + "|2=1,2\n";
    // Names a device that already has a map, so the cap is shown to hold for updates as well as
    // for new names.
    std::string longMap = "chmap.Device0|2=";
    for (int i = 0; i < 1000; ++i) longMap += "3,";
    PrefsReadState state;
    ReadPrefsText(text + longMap + "\n", state);
    EXPECT_EQ(gApp.channelMaps.size(), std::size_t(kMaxStoredChannelMaps));
    // Counting starts at 0, so the number in this name equals the cap and it belongs to the first
    // line beyond it.
    EXPECT_EQ(gApp.channelMaps.count("Device" + std::to_string(kMaxStoredChannelMaps) + "|2"), 0u);
    EXPECT_EQ(gApp.channelMaps["Device0|2"], (std::vector<int>{1, 2})) << "a line past the cap changes nothing";

    // The count of lines belongs to the read state and not to the stored maps. With a new state
    // the same line is accepted, although gApp still holds the full number of maps.
    PrefsReadState fresh;
    ReadPrefsText(longMap + "\n", fresh);
    // The line lists 1000 channels; those past the limit are dropped and the rest are kept.
    EXPECT_EQ(gApp.channelMaps["Device0|2"].size(), kMaxStoredMapChannels);
}

TEST_F(PrefsTest, TheUpdateRecordStartsWithItsVersionLine) {
    PrefsReadState state;
    // The version line opens a new record and clears the old fields, so an address that stands
    // before it does not survive.
    ReadPrefsText("updateAvailablePageUrl=https://early\nupdateAvailableVersion=3.0\n"
                  "updateAvailableDate=2026-01-02\nupdateAvailableNote=one\nupdateAvailableNote=two\n",
                  state);
    EXPECT_TRUE(gApp.updateAvailable);
    EXPECT_EQ(gApp.updateAvailableVersion, "3.0");
    EXPECT_EQ(gApp.updateAvailablePageUrl, "");  // came before the version: lost
    EXPECT_EQ(gApp.updateAvailableDate, "2026-01-02");
    // Repeated note lines add to the list instead of replacing one another.
    EXPECT_EQ(gApp.updateAvailableNote, (std::vector<std::string>{"one", "two"}));

    qvtest::ResetPrefsGlobals();
    // The state has already seen a version line in the first read, yet a note on its own still
    // announces no update.
    ReadPrefsText("updateAvailableNote=orphan\n", state);
    EXPECT_FALSE(gApp.updateAvailable);
}

TEST_F(PrefsTest, RecentEntriesNeedASeparatorAndNoControlBytes) {
    PrefsReadState state;
    // Both slash and backslash count as separators, so the server path stays while the empty entry
    // and "plain.qvproj" go. The byte 1 rules out "/p/b", but a tab is accepted.
    ReadPrefsText("recentProject=/p/a.qvproj\nrecentProject=\nrecentProject=plain.qvproj\n"
                  "recentProject=\\\\server\\x.qvproj\nrecentProject=/p/b\x01.qvproj\n"
                  "recentProject=/p/tab\tok.qvproj\n",
                  state);
    EXPECT_EQ(gApp.recentProjects,
              (std::vector<std::string>{"/p/a.qvproj", "\\\\server\\x.qvproj", "/p/tab\tok.qvproj"}));
}

TEST_F(PrefsTest, LibraryLinesKeepTheirFileOrderAndFields) {
    PrefsReadState state;
    // With libraryEx the two fields after the folder are split off from the right, so "/a|b|1|7"
    // keeps its bar. Without them the folder counts as in the project with group -1, and
    // "/one|bar" is cut at its bar. A plain library line is all folder, so "/legacy|x" stays
    // whole.
    ReadPrefsText("libraryEx=D:\\SFX|0|3\nlibrary=/legacy|x\nlibraryEx=/alone\nlibraryEx=/a|b|1|7\n"
                  "libraryEx=/one|bar\n",
                  state);
    // Stops the test if the count is wrong, because the checks below index into the list.
    ASSERT_EQ(state.libraryEntries.size(), 5u);
    const auto expect = [&](size_t i, const std::string& folder, bool inProject, int group) {
        EXPECT_EQ(state.libraryEntries[i].folder, folder) << i;
        EXPECT_EQ(state.libraryEntries[i].inProject, inProject) << i;
        EXPECT_EQ(state.libraryEntries[i].group, group) << i;
    };
    expect(0, "D:\\SFX", false, 3);
    expect(1, "/legacy|x", true, -1);
    expect(2, "/alone", true, -1);
    expect(3, "/a|b", true, 7);
    expect(4, "/one", true, -1);
}

TEST_F(PrefsTest, FontAndThemeKeysApplyAtOnce) {
    int appliedTheme = -1;
    // Stands in for the real theme change and records the number it was given; -1 means it was not
    // called.
    gApp.applyTheme = [&](int theme) { appliedTheme = theme; };
    auto* small = reinterpret_cast<ImFont*>(0x100);
    auto* body = reinterpret_cast<ImFont*>(0x200);
    // Only the small and body fonts are filled in, in row 2, which is the row that the clamped
    // preset selects.
    gApp.boldFontTable[2][0] = small;
    gApp.boldFontTable[2][1] = body;
    PrefsReadState state;
    // Preset 7 is cut to 2 and theme -2 is raised to 0 before either is applied.
    ReadPrefsText("fontSizePreset=7\ntheme=-2\n", state);
    EXPECT_EQ(gApp.fontSizePreset, 2);
    EXPECT_EQ(gApp.fontBody, body);
    EXPECT_EQ(gApp.fontSmall, small);
    // The row has no title font of its own, and the title ends up with the body font.
    EXPECT_EQ(gApp.fontTitle, body);
    // The hook receives the clamped theme, not the -2 from the file.
    EXPECT_EQ(appliedTheme, 0);
    EXPECT_EQ(gApp.theme, 0);

    // Without a theme line the hook is not called.
    appliedTheme = -1;
    ReadPrefsText("boldFonts=0\n", state);
    EXPECT_EQ(appliedTheme, -1);
    EXPECT_EQ(gApp.fontBody, body);  // the regular table is empty: the body font stays
}

}  // namespace
