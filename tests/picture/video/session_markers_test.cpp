// The session-text markers reader: listing headings (spaced and plain), header rate lines, rows with
// sample-count or timecode times, scene markers, and recipe, kind and band words in names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/video/session_markers.h"
#include "support/temp_dir.h"

namespace {

// The reader matches these without regard to case and copies the spelling of this list: "door
// slam" in a name gives the recipeName "DOOR SLAM".
const std::vector<std::string> kRecipeNames = {"DOOR SLAM", "Wind Bed"};

// One name and what must come out of it. The text is what remains of the name once the recipe
// name, the kind word and the band word are taken out.
struct ClassifyCase {
    const char* name;
    int kind;
    float weightCenter;
    const char* text;
    const char* recipeName;
};

TEST(SessionMarkerWords, ClassifiesNames) {
    // The band words give the weight center: sub 0.1, low 0.3, high 0.7, air 0.9, and 0.3 without
    // one. Just one kind word and one band word are used up, and the rest stays text: "high bloom
    // air" takes high and bloom and leaves "air", "spot bloom hit" takes spot and leaves "bloom
    // hit". After a recipe name bloom is plain text. Commas part words as blanks do, yet "wet,dry"
    // keeps its comma in the text.
    const ClassifyCase cases[] = {
        {"Door Slam", 0, 0.3f, "", "DOOR SLAM"},
        {"Door Slam, high heavy wood", 0, 0.7f, "heavy wood", "DOOR SLAM"},
        {"door slam, bloom sub wet,dry", 0, 0.1f, "bloom wet,dry", "DOOR SLAM"},
        {"bloom high rumble distant", 1, 0.7f, "rumble distant", ""},
        {"fill rain", 0, 0.3f, "rain", ""},
        {"spot bloom hit", 0, 0.3f, "bloom hit", ""},
        {"high bloom air", 1, 0.7f, "air", ""},
        {"high rumble", 0, 0.7f, "rumble", ""},
        {"air whoosh", 0, 0.9f, "whoosh", ""},
        {"rumble sub spot", 0, 0.1f, "rumble", ""},
        {"BLOOM,LOW,crash", 1, 0.3f, "crash", ""},
        {"Scene 2", 0, 0.3f, "Scene 2", ""},
        {"  ", 0, 0.3f, "", ""},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionMarker marker;
        // No row expects 5, so the rows that expect 0 pass only if ClassifyMarker sets the kind
        // itself.
        marker.kind = 5;
        ClassifyMarker(c.name, kRecipeNames, marker);
        EXPECT_EQ(marker.kind, c.kind);
        EXPECT_FLOAT_EQ(marker.weightCenter, c.weightCenter);
        EXPECT_STREQ(marker.text, c.text);
        EXPECT_STREQ(marker.recipeName, c.recipeName);
    }
}

TEST(SessionMarkerWords, LowersAndTrims) {
    // The two bytes C3 89 are a capital E with an accent in UTF-8. They must come back unchanged,
    // since lowering bytes beyond ASCII one at a time would break the character.
    EXPECT_EQ(LowerCaseWord("AbC \xC3\x89z"), "abc \xC3\x89z");
    // Blanks, tabs and line ends go from both ends, but the double blank inside stays.
    EXPECT_EQ(TrimMarkerWord(" \t word  two\r\n"), "word  two");
    EXPECT_EQ(TrimMarkerColumn("\r\n"), "");
}

struct ExpectedMarker {
    float time;
    int kind;
    float weightCenter;
    const char* name;
    const char* text;
    const char* recipeName;
};

struct ExpectedScene {
    float time;
    const char* name;
    const char* text;
};

// Besides the listed fields, each marker must have the same enabled state, duration and gain,
// which no row of the session texts sets. A wrong count leaves this helper before the loop, so no
// index runs past the shorter vector; the calling test itself goes on.
void ExpectMarkers(const std::vector<SessionMarker>& markers, const std::vector<ExpectedMarker>& expected) {
    ASSERT_EQ(markers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_NEAR(markers[i].time, expected[i].time, 1e-4);
        EXPECT_EQ(markers[i].kind, expected[i].kind);
        EXPECT_FLOAT_EQ(markers[i].weightCenter, expected[i].weightCenter);
        EXPECT_STREQ(markers[i].name, expected[i].name);
        EXPECT_STREQ(markers[i].text, expected[i].text);
        EXPECT_STREQ(markers[i].recipeName, expected[i].recipeName);
        EXPECT_TRUE(markers[i].enabled);
        EXPECT_FLOAT_EQ(markers[i].duration, 3.0f);
        EXPECT_FLOAT_EQ(markers[i].gain, -1.0f);
    }
}

void ExpectScenes(const std::vector<SceneMarker>& scenes, const std::vector<ExpectedScene>& expected) {
    ASSERT_EQ(scenes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(scenes[i].time, expected[i].time, 1e-4);
        EXPECT_STREQ(scenes[i].name, expected[i].name);
        EXPECT_STREQ(scenes[i].text, expected[i].text);
    }
}

// Locations and sample counts disagree on purpose. Row 1 lies at 96000 / 48000 = 2 s, not at its
// location of 9 s, so the count wins. Row 2 has no count and falls back to its location. A comment
// is read from the eighth column: "metal" in row 4 joins the text, "comment6" in row 5 sits one
// column earlier and is dropped. Rows 6 and 7 have no name and give no marker.
const char kSpacedSession[] =
    "SESSION NAME:\treel2\r\n"
    "SAMPLE RATE:\t48000.000000\r\n"
    "TIMECODE FORMAT:\t24 Frame\r\n"
    "\r\n"
    "M A R K E R S  L I S T I N G\r\n"
    "#   \tLOCATION     \tTIME REFERENCE    \tUNITS    \tNAME                             \tCOMMENTS\r\n"
    "1   \t00:00:09:00\t96000\tSamples\tDoor Slam, high heavy wood\r\n"
    "2   \t00:01:00:12\t\tSamples\tbloom high rumble distant\r\n"
    "3   \t01:00:00:00\t144000\tSamples\tScene, Int. Kitchen, night quiet\tx\tx\tsoft\r\n"
    "4   \t00:00:05:00\t240000\tSamples\tfill rain\tx\tx\tmetal\r\n"
    "5   \t00:00:06:00\t288000\tSamples\tspot hit\tx\tcomment6\r\n"
    "6   \t00:00:07:00\t\tSamples\t\r\n"
    "7   \t00:00:07:00\t1\r\n"
    "8   \tgarbage\tnone\tSamples\tScene 2\r\n"
    "9   \t99999999999:00:00:00\t\tSamples\tbig\r\n"
    "10  \t00:00:08:00\t384000\tSamples\tair whoosh\r\n"
    "\r\n"
    "T R A C K  L I S T I N G\r\n"
    "#   \tLOCATION\tTIME REFERENCE\tUNITS\tNAME\r\n"
    "1   \t00:00:01:00\t48000\tSamples\tafter the end\r\n";

TEST(SessionMarkerReader, ReadsSpacedListingFieldByField) {
    // The vectors start filled, so the counts below match only if the reader replaces the old
    // contents instead of adding to them.
    std::vector<SessionMarker> markers(3);
    std::vector<SceneMarker> scenes(2);
    // The 30 fps passed here must yield to the 24 of the header: 00:01:00:12 is 60 + 12 / 24 =
    // 60.5 s, where 30 fps would give 60.4.
    ParseSessionTextMarkers(kSpacedSession, 30.0f, markers, scenes, kRecipeNames);
    ExpectMarkers(markers, {
                               {2.0f, 0, 0.7f, "Door Slam, high heavy wood", "heavy wood", "DOOR SLAM"},
                               {60.5f, 1, 0.7f, "bloom high rumble distant", "rumble distant", ""},
                               {5.0f, 0, 0.3f, "fill rain", "rain metal", ""},
                               {6.0f, 0, 0.3f, "spot hit", "hit", ""},
                               {0.0f, 0, 0.3f, "Scene 2", "Scene 2", ""},
                               // An hour count past the integer range does not read: 0 s.
                               {0.0f, 0, 0.3f, "big", "big", ""},
                               // A band word without a kind word before it still names the band.
                               {8.0f, 0, 0.9f, "air whoosh", "whoosh", ""},
                           });
    // The first comma ends the word "Scene", the second parts the name from the text, and the
    // comment is added after a blank. "Scene 2" has no comma after the word and stays an ordinary
    // marker.
    ExpectScenes(scenes, {{3.0f, "Int. Kitchen", "night quiet soft"}});
}

TEST(SessionMarkerReader, PlainHeadingRatesAndListingBoundaries) {
    // Rows count only between the table header under the markers heading and the next listing
    // heading. Rate lines inside the listing hold for the rows after them: "three parts" is 96000
    // / 96000 = 1 s. A bare "scene" is a scene with an empty name and text.
    const std::string text =
        "1\t00:00:01:00\t48000\tSamples\tbefore any listing\n"
        "MARKERS LISTING\n"
        "1\t00:00:02:00\t96000\tSamples\tbefore the table header\n"
        "#\tLOCATION\tTIME REFERENCE\tUNITS\tNAME\tCOMMENTS\n"
        "1\t00:00:02:15\tx\tSamples\tscene\n"
        "TIMECODE FORMAT:\t29.97 Drop Frame\n"
        "2\t00:00:02:15\t\tSamples\tbloom low\n"
        "SAMPLE RATE:\t96000\n"
        "3\t00:00:00\t96000\tSamples\tthree parts\n"
        "4\t00:00\t\tSamples\ttwo parts\n"
        "P L U G-I N S  L I S T I N G\n"
        "5\t00:00:09:00\t0\tSamples\tafter\n";
    std::vector<SessionMarker> markers;
    std::vector<SceneMarker> scenes;
    ParseSessionTextMarkers(text, 30.0f, markers, scenes, kRecipeNames);
    // The "x" time reference does not read: the location at 30 fps, then at 29.97 after the header.
    ExpectScenes(scenes, {{2.5f, "", ""}});
    // 15 frames at 29.97 fps end about 0.0005 s later than at 30, which the tolerance of 0.0001 s
    // can tell apart.
    ExpectMarkers(markers, {
                               {2.0f + 15.0f / 29.97f, 1, 0.3f, "bloom low", "", ""},
                               {1.0f, 0, 0.3f, "three parts", "three parts", ""},
                               {0.0f, 0, 0.3f, "two parts", "two parts", ""},
                           });
}

TEST(SessionMarkerReader, FileWithoutListingOrUnreadable) {
    qvtest::TempDir dir;
    std::vector<SessionMarker> markers(2);
    std::vector<SceneMarker> scenes(1);
    std::string error;
    // A readable file without a listing is a success with no markers, and the old contents are
    // cleared all the same.
    EXPECT_TRUE(ImportSessionTextMarkers(qvtest::PutFile(dir, "plain.txt", "SESSION NAME:\tx\n"), 25.0f, markers, scenes,
                                         kRecipeNames, &error));
    EXPECT_TRUE(markers.empty());
    EXPECT_TRUE(scenes.empty());
    // Filled again, so that the failing call below is seen to empty the vector too.
    markers.resize(2);
    EXPECT_FALSE(ImportSessionTextMarkers(dir.File("missing.txt"), 25.0f, markers, scenes, kRecipeNames, &error));
    EXPECT_TRUE(markers.empty());
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(ImportSessionTextMarkers(qvtest::PutFile(dir, "reel2.txt", kSpacedSession), 25.0f, markers, scenes,
                                         kRecipeNames, &error));
    // Ten rows, less the scene and the two without a name.
    EXPECT_EQ(markers.size(), 7u);
}

TEST(SessionMarkerReader, CutsLongTextsToTheirFields) {
    const std::string longWord(300, 'a');
    // A table header needs no more than its first two columns here, and the time parts may have a
    // single digit.
    const std::string text = "MARKERS LISTING\n#\tLOCATION\n1\t0:0:1:0\t\tS\tScene, " + longWord + ", " + longWord + "\n" +
                             "2\t0:0:1:0\t\tS\t" + longWord + "\tx\tx\t" + longWord + "\n";
    std::vector<SessionMarker> markers;
    std::vector<SceneMarker> scenes;
    ParseSessionTextMarkers(text, 25.0f, markers, scenes, kRecipeNames);
    ASSERT_EQ(scenes.size(), 1u);
    // With the closing null these lengths make 64 bytes for a scene's name and 128 for the other
    // texts.
    EXPECT_EQ(std::string(scenes[0].name).size(), 63u);
    EXPECT_EQ(std::string(scenes[0].text).size(), 127u);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(std::string(markers[0].name).size(), 127u);
    // The name's 300 letters alone overfill the text, so adding the comment must not write past
    // its end.
    EXPECT_EQ(std::string(markers[0].text).size(), 127u);
}

}  // namespace
