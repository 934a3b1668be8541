/*
 * Checks how track names from a session text or a plain list are grouped into proposed busses. The
 * table test writes each input to a temporary file, parses it and compares the busses as one
 * string from DescribeTrackListBusses, in which formats show as numbers: 0 mono, 1 stereo, 2 5.1,
 * 3 7.1. Further tests cover inputs that yield nothing and the small name helpers by themselves.
 */
#include "export/plan/session_track_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/plan/track_list_text.h"
#include "support/temp_dir.h"

namespace {

// A session text as the workstation writes it: a header, the track listing with one block per
// track name, then the markers listing.
std::string SessionText(const std::vector<std::string>& trackNames) {
    // The file listing holds a name with a channel suffix, which must not become a bus because it
    // comes before the track listing heading.
    std::string text =
        "SESSION NAME:\tReel 1\r\nSAMPLE RATE:\t48000.000000\r\n\r\n"
        "O N L I N E  F I L E S  I N  S E S S I O N\r\nFilename \tLocation\r\nDialog.L.wav\t/Audio/\r\n\r\n"
        "T R A C K  L I S T I N G\r\n";
    for (const std::string& name : trackNames) {
        // The clip row contains "Track name:" in the middle of the line. The keyword counts only
        // at the start of a line, after blanks, so this row must not add a track.
        text += "TRACK NAME:\t" + name + "\r\nCOMMENTS:\t\r\nUSER DELAY:\t0 Samples\r\nSTATE: \r\n"
                "PLUG-INS: \r\nCHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \r\n"
                "1       \t1       \tTrack name: not a track       \t00:00:01:00   \r\n\r\n\r\n";
    }
    text += "M A R K E R S  L I S T I N G\r\n#   \tLOCATION     \tNAME\r\n1   \t00:00:05:00  \tTRACK NAME: Marker\r\n";
    return text;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Neighbouring names with the same base form one bus, and within it each run of equal format and
// label is one slot. Channel suffixes become a wider format only if they form whole sets: 16 names
// over 8 suffixes give 2x3, while seven names with two L but one C stay 7x0. In plain lists a
// format word at the end of a name is dropped when it agrees with the row's format, mono if no
// column gives one: "Steps-Mono" becomes Steps, "Amb_Stereo" alone stays whole.
TEST(SessionTrackList, TrackListsGiveTheirBusses) {
    struct Case {
        const char* name;
        std::string text;
        const char* busses;
    };
    std::vector<std::string> twenty;
    // The table keeps a pointer into this string, so it must be complete before the cases are
    // built and must not change or go away while they are used.
    std::string twentyExpected;
    for (int i = 0; i < 20; ++i) {
        twenty.push_back("Bus " + std::string(1, char('A' + i)));
        twentyExpected += std::string(i ? ";" : "") + "Bus " + char('A' + i) + "=1x0";
    }
    std::vector<std::string> nineRuns;
    // Alternating labels start a new run with every name. A bus keeps eight runs, so the ninth,
    // another "Hits", is missing from the expected text.
    for (int i = 0; i < 9; ++i) nineRuns.push_back(std::string("FX 1 ") + (i % 2 ? "Booms" : "Hits"));
    // A slot holds at most 32 tracks, so these 40 equal names come out as 32x0.
    const std::vector<std::string> forty(40, "Crowd");
    const Case cases[] = {
        {"a stereo pair of blocks", SessionText({"Dialog.L", "Dialog.R"}), "Dialog=1x1"},
        {"a 5.1 set", SessionText({"Amb.L", "Amb.R", "Amb.C", "Amb.LFE", "Amb.Ls", "Amb.Rs"}), "Amb=1x2"},
        {"suffixes that repeat unevenly",
         SessionText({"Amb.L", "Amb.R", "Amb.L", "Amb.R", "Amb.C", "Amb.LFE", "Amb.Ls"}), "Amb=7x0"},
        {"two stereo pairs", SessionText({"Dx.L", "Dx.R", "Dx.L", "Dx.R"}), "Dx=2x1"},
        {"two 7.1 sets",
         SessionText({"Bed.L", "Bed.R", "Bed.C", "Bed.LFE", "Bed.Ls", "Bed.Rs", "Bed.Lrs", "Bed.Rrs", "Bed.L", "Bed.R",
                      "Bed.C", "Bed.LFE", "Bed.Ls", "Bed.Rs", "Bed.Lrs", "Bed.Rrs"}),
         "Bed=2x3"},
        {"numbered tracks with a format in parentheses", SessionText({"FX 1 (Stereo)", "FX 2 (stereo)", "FX 3 ( STEREO )"}),
         "FX=3x1"},
        {"a known and an unknown word in parentheses", SessionText({"Music (5.1)", "Music (Wide)"}),
         "Music=1x2;Music (Wide)=1x0"},
        {"7.1.4 and quad in parentheses", SessionText({"Atmos (7.1.4)", "Room (quad)"}), "Atmos=1x3;Room=1x2"},
        {"labels after numbers", SessionText({"FX 1 Hits", "FX 1 Hits", "FX 1 Booms (stereo)", "FX A Hits"}),
         "FX 1=2x0/Hits,1x1/Booms;FX A Hits=1x0"},
        {"a ninth run is dropped", SessionText(nineRuns),
         "FX 1=1x0/Hits,1x0/Booms,1x0/Hits,1x0/Booms,1x0/Hits,1x0/Booms,1x0/Hits,1x0/Booms"},
        {"the same name further down is another bus", SessionText({"A", "B", "A"}), "A=1x0;B=1x0;A=1x0"},
        {"twenty names", SessionText(twenty), twentyExpected.c_str()},
        {"a run longer than a slot holds", SessionText(forty), "Crowd=32x0"},
        {"only the lines between the listing headings",
         "TRACK NAME: Before\nTRACK LISTING\nTRACK NAME: Inside\n  track name:\tInside 2\nMARKERS LISTING\n"
         "TRACK NAME: After\n",
         "Inside=2x0"},
        {"track blocks without a heading", "Track Name: Foley.L\ntrack name: Foley.R\n", "Foley=1x1"},
        {"a plain list with a format column", Lines({"# delivery", "Dialog\tstereo", "", "Music\t5.1", "Music\t5.1 "}),
         "Dialog=1x1;Music=2x2"},
        {"format words at the end of plain names",
         Lines({"FX_Stereo\tstereo", "Amb_Stereo", "Steps-Mono", "Hits 2_Stereo\tstereo", "Wide 7.1\t7.1", "Wide_7.1"}),
         "FX=1x1;Amb_Stereo=1x0;Steps=1x0;Hits 2=1x1;Wide=1x3;Wide_7=1x0"},
        {"a plain list that mentions no track names", Lines({"Dialog", "Music 01", "Music 02", "  ", "#Music 03"}),
         "Dialog=1x0;Music=2x0"},
        {"names that lose everything keep their form", Lines({"12", "_1.L"}), "12=1x0;_1.L=1x0"},
    };
    qvtest::TempDir dir;
    int fileNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = qvtest::PutFile(dir, "list" + std::to_string(fileNumber++) + ".txt", c.text);
        // Starts as the opposite of the expected result, so the check fails if the parser leaves
        // the flag untouched. The test for empty input starts with true for the same reason.
        bool found = false;
        const std::vector<TrackListBus> busses = ParseSessionTrackList(path, found);
        EXPECT_EQ(qvtest::DescribeTrackListBusses(busses), c.busses);
        EXPECT_TRUE(found);
    }
}

// An empty file, comments alone, a format without a name and track name lines with nothing after
// the keyword all give no busses and clear the flag. So do a missing file and a folder.
TEST(SessionTrackList, NothingToImportIsNotFound) {
    qvtest::TempDir dir;
    for (const std::string& text : {std::string(), std::string("# only\n#comments\n\n"), std::string("\t\tstereo\n"),
                                   std::string("TRACK NAME:\t\nTRACK NAME:   \n")}) {
        bool found = true;
        EXPECT_TRUE(ParseSessionTrackList(qvtest::PutFile(dir, "empty.txt", text), found).empty()) << text;
        EXPECT_FALSE(found) << text;
    }
    bool found = true;
    EXPECT_TRUE(ParseSessionTrackList(dir.File("missing.txt"), found).empty());
    EXPECT_FALSE(found);
    EXPECT_TRUE(ParseSessionTrackList(dir.path().string(), found).empty());  // a folder
    EXPECT_FALSE(found);
}

TEST(SessionTrackList, NameHelpers) {
    struct FormatCase {
        const char* name;
        const char* base;
        int fmt;
    };
    for (const FormatCase& c : std::vector<FormatCase>{{" Music (5.1) ", "Music", 2},
                                                       {"Music(Mono)", "Music", 0},
                                                       {"Music (Wide)", "Music (Wide)", -1},
                                                       {"(stereo)", "(stereo)", -1},  // no name before it
                                                       {"a (b) (lcr)", "a (b)", 2},
                                                       {"()", "()", -1},
                                                       {"x)", "x)", -1}}) {
        // 9 is not an expected result in any row, so a helper that forgets to write -1 for "no
        // format" is caught. Only the last pair of parentheses is looked at: "a (b) (lcr)" leaves
        // "a (b)".
        int fmt = 9;
        EXPECT_EQ(ParseChannelFormat(c.name, fmt), c.base) << c.name;
        EXPECT_EQ(fmt, c.fmt) << c.name;
    }
    struct SuffixCase {
        const char* name;
        const char* base;
        int suffix;
    };
    // The suffix number is the position in L, R, C, LFE, Ls, Rs, Lrs, Rrs, whatever the letter
    // case. A trailing number goes together with its separators, also when it stands before the
    // suffix: "Amb 2.LFE" gives "Amb" and 3.
    for (const SuffixCase& c : std::vector<SuffixCase>{{"Dialog.L", "Dialog", 0},
                                                       {"Amb 2.LFE", "Amb", 3},
                                                       {"Amb.lrs", "Amb", 6},
                                                       {"Amb.Rrs", "Amb", 7},
                                                       {"FX_03", "FX", -1},
                                                       {"Hits - 12", "Hits", -1},
                                                       {".L", ".L", -1},  // the suffix must be shorter than the name
                                                       {"Real", "Real", -1}}) {
        int suffix = 9;
        EXPECT_EQ(ParseSessionTrackName(c.name, suffix), c.base) << c.name;
        EXPECT_EQ(suffix, c.suffix) << c.name;
    }
    // The result is the offset just after the keyword: 2 leading blanks plus 11 characters make
    // 13, and the tab behind it is left for the caller. A line that ends inside the keyword gives
    // -1.
    EXPECT_EQ(MatchKeywordPrefix("track name:", " \tTRACK NAME:\tX"), 13);
    EXPECT_EQ(MatchKeywordPrefix("track name:", "track nam"), -1);
    EXPECT_EQ(MatchKeywordPrefix("track name:", "   "), -1);
    EXPECT_EQ(MatchKeywordPrefix("track name:", "x track name:"), -1);
    // Keeping letters only lets the spaced-out heading and a plain "TRACK LISTING" compare as
    // equal.
    EXPECT_EQ(LettersUpper("T R A C K  L I S T I N G\r"), "TRACKLISTING");
    EXPECT_EQ(LettersUpper("plug-ins 2"), "PLUGINS");
    EXPECT_EQ(TrimmedCopy(" \t a b \r\n"), "a b");
}

}  // namespace
