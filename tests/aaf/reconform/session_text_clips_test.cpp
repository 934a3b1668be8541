// The session-text clip reader: header lines, the track listing, clip tables with fade rows,
// timecodes with ';' and subframes, multichannel clips grouped by event number, per-row sample
// rate and frame rate, and the rows it must skip.

#include "aaf/reconform/session_text_clips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// One expected clip, in file order.
struct ExpectedClip {
    const char* track;
    int trackIndex;
    const char* name;
    std::int64_t start;
    std::int64_t length;
    double rate;
    int channel;
    bool grouped;
};

const char* const kHeader48k =
    "SESSION NAME:\tReel 3 Recut\r\n"
    "SAMPLE RATE:\t48000.000000\r\n"
    "BIT DEPTH:\t24-bit\r\n"
    "SESSION START TIMECODE:\t01:00:00:00\r\n"
    "TIMECODE FORMAT:\t24 Frame\r\n"
    "# OF AUDIO TRACKS:\t3\r\n"
    "\r\n";

// Three tracks: a stereo clip (event 1, channels 1 and 2) and a fade row on Dialog 1; a mono clip,
// a clip whose end is not after its start, and a row of too few columns on FX; a row before the
// clip table and one with an unparsable start on Amb. A markers listing ends the track listing.
const char* const kListing48k =
    "T R A C K  L I S T I N G\r\n"
    "TRACK NAME:\tDialog 1\r\n"
    "COMMENTS:\t\r\n"
    "1\t9\tbefore the table\t01:00:00:00\t01:00:01:00\t00:00:01:00\tUnmuted\r\n"
    "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      \tDURATION      \tSTATE\r\n"
    "1       \t1       \tLine A.L                      \t01:00:02:12   \t01:00:04:00   \t00:00:01:12   \tUnmuted\r\n"
    "1       \t2       \t(fade in)                     \t01:00:04:00   \t01:00:04:12   \t00:00:00:12   \tUnmuted\r\n"
    "2       \t1       \tLine A.R                      \t01:00:02;12   \t01:00:04;00   \t00:00:01:12   \tUnmuted\r\n"
    "\r\n"
    "TRACK NAME:\tFX\r\n"
    "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      \tDURATION      \tSTATE\r\n"
    "1       \t1       \tDoor-t000012500               \t01:00:10:06.50\t01:00:11:00   \t00:00:00:18   \tUnmuted\r\n"
    "1       \t2       \tfade away                     \t01:00:20:00   \t01:00:20:00   \t00:00:02:00   \tMuted\r\n"
    "1       \t3       \tShort row\t01:00:30:00\r\n"
    "1       \t4       \tEcho                          \t01:00:40:00   \t01:00:39:00   \tbad           \tUnmuted\r\n"
    "\r\n"
    "TRACK NAME:\tAmb\r\n"
    "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      \tDURATION      \tSTATE\r\n"
    "x       \t1       \tNot a channel                 \t01:00:00:00   \t01:00:01:00   \t00:00:01:00   \tUnmuted\r\n"
    "1       \t1       \tBad start                     \t01:00:00      \t01:00:01:00   \t00:00:01:00   \tUnmuted\r\n"
    "1       \t1       \tRoom tone                     \t01:00:00:00   \t01:00:30:00   \t00:00:30:00   \tUnmuted\r\n"
    "\r\n"
    "M A R K E R S  L I S T I N G\r\n"
    "CHANNEL \tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\r\n"
    "1\t1\tAfter listing\t01:00:00:00\t01:00:01:00\t00:00:01:00\r\n";

constexpr std::int64_t k48 = 48000;

const std::vector<ExpectedClip> kClips48k = {
    {"Dialog 1", 0, "Line A.L", (3602 * k48) + k48 / 2, (k48 * 3) / 2, 48000, 0, true},
    {"Dialog 1", 0, "Line A.R", (3602 * k48) + k48 / 2, (k48 * 3) / 2, 48000, 1, true},
    {"FX", 1, "Door-t000012500", 3610 * k48 + k48 / 4, (k48 * 3) / 4, 48000, -1, false},
    {"FX", 1, "fade away", 3620 * k48, 2 * k48, 48000, -1, false},
    {"FX", 1, "Echo", 3640 * k48, 0, 48000, -1, false},
    {"Amb", 2, "Room tone", 3600 * k48, 30 * k48, 48000, -1, false},
};

void ExpectClips(const SessionImport& session, const std::vector<ExpectedClip>& expected) {
    ASSERT_EQ(session.clips.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const SessionClip& clip = session.clips[i];
        EXPECT_EQ(clip.trackName, expected[i].track);
        EXPECT_EQ(clip.trackIndex, expected[i].trackIndex);
        EXPECT_EQ(clip.clipName, expected[i].name);
        EXPECT_EQ(clip.sourceName, expected[i].name);
        EXPECT_EQ(clip.start, expected[i].start);
        EXPECT_EQ(clip.length, expected[i].length);
        EXPECT_DOUBLE_EQ(clip.sampleRate, expected[i].rate);
        EXPECT_EQ(clip.channel, expected[i].channel);
        EXPECT_EQ(clip.groupId >= 0, expected[i].grouped);
        EXPECT_TRUE(clip.mediaPath.empty());
        EXPECT_EQ(clip.sourceOffset, 0);
        EXPECT_DOUBLE_EQ(clip.gain, 1.0);
        EXPECT_FALSE(clip.embedded);
    }
}

}  // namespace

TEST(SessionTextClips, ReadsTracksAndClipsOfA48kSessionRowByRow) {
    qvtest::TempDir dir;
    const std::string path = qvtest::PutFile(dir, "recut.txt", std::string(kHeader48k) + kListing48k);
    SessionImport session;
    ASSERT_TRUE(ParseProToolsSessionText(path, session));
    EXPECT_EQ(session.sessionName, "Reel 3 Recut");
    EXPECT_DOUBLE_EQ(session.startSeconds, 3600.0);
    EXPECT_EQ(session.trackNames, (std::vector<std::string>{"Dialog 1", "FX", "Amb"}));
    ExpectClips(session, kClips48k);
    EXPECT_EQ(session.clips[0].groupId, session.clips[1].groupId);
    EXPECT_EQ(session.messages, (std::vector<std::string>{"session info: 3 track(s), 6 clip(s), 24 fps"}));
    EXPECT_TRUE(SessionTextHasClips(path));
}

TEST(SessionTextClips, RateAndFrameRateApplyToTheRowsThatFollow) {
    // 44.1 kHz at 25 fps, then the rate changes to 48 kHz and the frame rate to 29.97 drop-frame
    // before the second track.
    const std::string text =
        "SAMPLE RATE:\t44100.000000\n"
        "SESSION START TIMECODE:\t00:00:01:12\n"  // before the frame rate, read at the rate that follows
        "TIMECODE FORMAT:\t25 Frame\n"
        "SESSION NAME:  A\tTab Wins\n"
        "TRACK LISTING\n"
        "TRACK NAME:\tMusic\n"
        "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\n"
        "1\t7\tCue 1\t00:00:02:00\t00:00:03:05\t00:00:01:05\n"
        "SAMPLE RATE:\t48000\n"
        "TIMECODE FORMAT:\t29.97 Drop Frame\n"
        "TRACK NAME:\tMusic 2\n"
        "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\n"
        "1\t7\tCue 2\t00:01:00;15\t00:01:00;15\t00:00:01:00\n"
        "2\t7\tCue 2\t00:01:00;15\t00:01:00;15\t00:00:01:00\n";
    SessionImport session;
    ASSERT_TRUE(ParseProToolsSessionTextData(text, session));
    EXPECT_EQ(session.sessionName, "Tab Wins");
    EXPECT_DOUBLE_EQ(session.startSeconds, 1.48);
    // 00:01:00;15 is frame 1813 (labels ;00 and ;01 of minute 1 do not exist), 1813 x 1001 / 30000
    // s; the second-long duration is 30 frames, 1.001 s. The start was read at the header's 25 fps.
    ExpectClips(session, {
                             {"Music", 0, "Cue 1", 88200, 52920, 44100, -1, false},
                             {"Music 2", 1, "Cue 2", 2903701, 48048, 48000, 0, true},
                             {"Music 2", 1, "Cue 2", 2903701, 48048, 48000, 1, true},
                         });
    EXPECT_EQ(session.messages.back(), "session info: 2 track(s), 3 clip(s), 29.97 fps");
}

TEST(SessionTextClips, OneEventNumberGroupsOnlyWithinItsTrack) {
    const std::string text =
        "SESSION NAME:\tGroups\n"
        "TRACK LISTING\n"
        "TRACK NAME:\tA\n"
        "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\n"
        "1\t3\tL\t00:00:00:00\t00:00:01:00\t\n"
        "2\t3\tR\t00:00:00:00\t00:00:01:00\t\n"
        "TRACK NAME:\tB\n"
        "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\n"
        "1\t3\tL\t00:00:00:00\t00:00:01:00\t\n"
        "2\t3\tR\t00:00:00:00\t00:00:01:00\t\n";
    SessionImport session;
    ASSERT_TRUE(ParseProToolsSessionTextData(text, session));
    ASSERT_EQ(session.clips.size(), 4u);
    EXPECT_EQ(session.clips[0].groupId, session.clips[1].groupId);
    EXPECT_EQ(session.clips[2].groupId, session.clips[3].groupId);
    EXPECT_NE(session.clips[0].groupId, session.clips[2].groupId);
    EXPECT_GE(session.clips[0].groupId, 0);
}

TEST(SessionTextClips, FilesThatAreNotSessionTextOrHoldNoClips) {
    qvtest::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        bool read;
        bool hasClips;
    };
    const Case cases[] = {
        {"clips without a session name", std::string(kListing48k), false, false},
        {"a session name and no clips", "SESSION NAME:\tEmpty\nTRACK LISTING\n", true, false},
        {"rows outside the listing", "SESSION NAME:\tX\nCHANNEL\tEVENT\n1\t1\tA\t00:00:00:00\t00:00:01:00\t\n", true,
         false},
        {"an empty file", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = qvtest::PutFile(dir, std::string(c.name) + ".txt", c.text);
        SessionImport session;
        EXPECT_EQ(ParseProToolsSessionText(path, session), c.read);
        EXPECT_EQ(SessionTextHasClips(path), c.hasClips);
        if (c.read) {
            EXPECT_TRUE(session.clips.empty());
        }
    }
    SessionImport untouched;
    untouched.sessionName = "kept";
    EXPECT_FALSE(ParseProToolsSessionText(dir.File("missing.txt"), untouched));
    EXPECT_FALSE(ParseProToolsSessionText(dir.path().string(), untouched));
    EXPECT_EQ(untouched.sessionName, "kept");
    EXPECT_TRUE(untouched.messages.empty());
}

TEST(SessionTextClips, NumbersTooLongToHoldSkipTheRow) {
    const std::string text =
        "SESSION NAME:\tHuge\n"
        "SAMPLE RATE:\t1e400\n"
        "TRACK LISTING\n"
        "TRACK NAME:\tA\n"
        "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\n"
        "99999999999999999999\t1\tWide\t00:00:00:00\t00:00:01:00\t\n"
        "1\t99999999999999999999\tMany\t00:00:00:00\t00:00:01:00\t\n"
        "1\t1\tLong ago\t99999999999:00:00:00\t00:00:01:00\t\n"
        "1\t1\tKept\t4294967295:00:00:00\t00:00:01:00\t\n";
    SessionImport session;
    ASSERT_TRUE(ParseProToolsSessionTextData(text, session));
    ASSERT_EQ(session.clips.size(), 1u);
    EXPECT_EQ(session.clips[0].clipName, "Kept");
    EXPECT_DOUBLE_EQ(session.clips[0].sampleRate, 48000.0);  // a rate that does not hold is the default
    EXPECT_GT(session.clips[0].start, 0);
}

TEST(SessionTextClips, HeaderLinesTimecodesFadesAndColumns) {
    std::string value;
    const struct {
        const char* line;
        bool matches;
        const char* value;
    } headers[] = {
        {"SESSION NAME:\tMy Film", true, "My Film"},
        {"SESSION NAME: My Film ", true, "My Film"},
        {"SESSION NAME: A\tB", true, "B"},
        {"session name:\tMy Film", false, ""},
        {" SESSION NAME:\tMy Film", false, ""},
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h.line);
        value.clear();
        EXPECT_EQ(MatchHeaderLine(h.line, "SESSION NAME:", value), h.matches);
        EXPECT_EQ(value, h.value);
    }

    const struct {
        const char* text;
        double fps;
        double seconds;
    } timecodes[] = {
        {"01:00:10;12", 24, 3610.5}, {"00:00:01:00.50", 24, 1.0}, {" 00;00;02;15 ", 30, 2.5},
        {"00:00:01", 24, -1.0},      {"00:00:01:12", 0, 1.5},     {"a0:00:01:00", 24, -1.0},
        {"00:00:00:-1", 24, -1.0},   {"", 24, -1.0},
    };
    for (const auto& t : timecodes) {
        SCOPED_TRACE(t.text);
        EXPECT_DOUBLE_EQ(ParseSessionTimecode(t.text, t.fps), t.seconds);
    }

    for (const char* fade : {"(fade in)", "(Cross Fade)", "(FADE)"}) EXPECT_TRUE(IsFadeName(fade)) << fade;
    for (const char* clip : {"fade away", "(", "(cut)", "Fade"}) EXPECT_FALSE(IsFadeName(clip)) << clip;

    EXPECT_EQ(SplitTabColumns(""), std::vector<std::string>{""});
    EXPECT_EQ(SplitTabColumns(" a \t\tb\r"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitTabColumns("x\t"), (std::vector<std::string>{"x", ""}));
}

// One clip at 1:08:23 and a half-ish in each time format a session text may be exported with, the
// session starting at 1:00:00:00: timecode at every frame rate counts frames at its label rate
// (1000/1001 slower at 23.976 and 29.97, drop-frame skipping labels), samples and min:sec count
// from the session start, and so do feet+frames (16 frames a foot at 24 frames a second, pulled
// down with the timecode); bars|beats are refused with a message naming them.
TEST(SessionTextClips, ClipTimesInEveryTimeFormatAndFrameRate) {
    const double kHour = 3600.0;
    const double kPulledHour = 108000 * 1001.0 / 30000.0;  // 3603.6 s, the same at 23.976
    const struct {
        const char* what;
        const char* format;
        const char* startTime;
        const char* endTime;
        double sessionStart;
        std::int64_t start;  // samples at 48 kHz, session-absolute
        std::int64_t length;
        const char* refused;  // the format named in the message, or null
    } cases[] = {
        // (4103 s x 24 + 12) frames x 1001 / 24000 s.
        {"23.976", "23.976 Frame", "01:08:23:12", "01:08:24:12", kPulledHour, 98484 * 2002, 48048, nullptr},
        {"24", "24 Frame", "01:08:23:12", "01:08:24:12", kHour, 4103 * 48000 + 24000, 48000, nullptr},
        {"25", "25 Frame", "01:08:23:12", "01:08:24:12", kHour, 4103 * 48000 + 23040, 48000, nullptr},
        // 123102 frames x 1601.6 samples.
        {"29.97 non-drop", "29.97 Frame", "01:08:23:12", "01:08:24:12", kPulledHour, 197160163, 48048, nullptr},
        // 124 labels skipped by minute 68, 108 by the hour: 107892 frames x 1001 / 30000 s.
        {"29.97 drop", "29.97 Drop Frame", "01:08:23;12", "01:08:24;12", 107892 * 1001.0 / 30000.0, 196961565, 48048,
         nullptr},
        {"30", "30 Frame", "01:08:23:12", "01:08:24:12", kHour, 4103 * 48000 + 19200, 48000, nullptr},
        {"samples", "25 Frame", "1234567", "1282567", kHour, 3600 * 48000 + 1234567, 48000, nullptr},
        {"min:sec", "25 Frame", "8:23", "8:24", kHour, 4103 * 48000, 48000, nullptr},
        {"min:sec.ms", "25 Frame", "8:23.250", "8:24.000", kHour, 4103 * 48000 + 12000, 36000, nullptr},
        // 6154 x 16 + 12 frames of 2000 samples after the start; 24 frames long.
        {"feet+frames", "24 Frame", "6154+12", "6156+04", kHour, 3600 * 48000 + 98476 * 2000, 48000, nullptr},
        // The same frames of 2002 samples, from a start of 3603.6 s.
        {"feet+frames pulled down", "23.976 Frame", "6154+12", "6156+04", kPulledHour, 172972800 + 98476 * 2002,
         48048, nullptr},
        {"bars|beats", "24 Frame", "  86| 2| 000", "  87| 1| 000", kHour, 0, 0, "Bars|Beats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = std::string("SESSION NAME:\tFormats\n"
                                             "SAMPLE RATE:\t48000.000000\n"
                                             "SESSION START TIMECODE:\t01:00:00") +
                                 (std::string(c.format).find("Drop") != std::string::npos ? ";00" : ":00") +
                                 "\nTIMECODE FORMAT:\t" + c.format +
                                 "\n\nT R A C K  L I S T I N G\nTRACK NAME:\tFX 1\n"
                                 "CHANNEL \tEVENT   \tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n"
                                 "1\t1\tHit\t" + c.startTime + "\t" + c.endTime + "\t\tUnmuted\n";
        SessionImport session;
        ASSERT_TRUE(ParseProToolsSessionTextData(text, session));
        EXPECT_NEAR(session.startSeconds, c.sessionStart, 1e-9);
        if (c.refused != nullptr) {
            EXPECT_TRUE(session.clips.empty());
            ASSERT_EQ(session.messages.size(), 2u);
            EXPECT_EQ(session.messages[0], std::string("clip times are in ") + c.refused +
                                               ", which reconform does not read - export the session info again "
                                               "with Timecode, Samples, Min:Sec or Feet+Frames as its time format");
            continue;
        }
        ExpectClips(session, {{"FX 1", 0, "Hit", c.start, c.length, 48000, -1, false}});
        EXPECT_EQ(session.messages.size(), 1u);
    }
}
