/*
 * Writes sessions to AAF, reads them back and compares the result clip by clip. A WrittenSession
 * goes through WriteAndImport, which spreads its clips into the parallel lists the writer takes,
 * creates an essence file for each and imports the AAF; ExpectClips then checks the outcome
 * against a table of Expected rows. The test owns the temporary folder and keeps it through both
 * steps, because the expected media paths are built from it. The last test assembles its file by
 * hand instead, to check a folder name with a character beyond the sixteen-bit range.
 */
#include "aaf/file/aaf_ids.h"
#include "aaf/reconform/aaf_import_fixtures.h"
#include "aaf/reconform/aaf_timeline_import.h"
#include "support/aaf_clip_lists.h"
#include "aaf/write/aaf_source_essence.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Positions and lengths are in samples at the rate of 48000 that both writers are given.
struct WrittenClip {
    std::int64_t pos;
    std::int64_t len;
    std::int32_t track = 0;
    std::int64_t offset = 0;
    float gain = 1.0f;
    std::int32_t fadeIn = 0, fadeOut = 0;
    std::int64_t group = -1;  // channel layout: group key and channel
    std::int32_t channel = 0;
    std::string name = {};  // defaults to "c<k>"; the essence file is <name>.wav beside the AAF
};

struct WrittenSession {
    std::vector<WrittenClip> clips = {};
    std::vector<std::string> trackNames = {};
    std::map<int, int> trackChannels = {};  // enables the channel layout when not empty
    std::vector<AafMarker> markers = {};
    // False picks WriteAafSimple, which is passed no offsets or fades, so a case using it has to
    // expect offset 0.
    bool handles = true;
    float fps = 25.0f, startSeconds = 0.0f;
};

// Writes the session with the export's writer, the essence files made (empty) beside the AAF, and
// imports it back.
aaftest::Imported WriteAndImport(const qvtest::TempDir& dir, const WrittenSession& s) {
    // These lists run in parallel: index k in each belongs to clip k, so the loop has to append to
    // all of them once per clip.
    std::vector<std::string> paths, names;
    std::vector<std::int64_t> positions, lengths, offsets, essence;
    std::vector<std::int32_t> tracks, fadeIns, fadeOuts;
    std::vector<float> gains;
    AafChannelLayout layout;
    layout.enabled = !s.trackChannels.empty();
    layout.trackChannels = s.trackChannels;
    for (std::size_t k = 0; k < s.clips.size(); ++k) {
        const WrittenClip& c = s.clips[k];
        names.push_back(c.name.empty() ? "c" + std::to_string(k) : c.name);
        paths.push_back(qvtest::PutFile(dir, names.back() + ".wav", "x"));
        positions.push_back(c.pos);
        lengths.push_back(c.len);
        offsets.push_back(c.offset);
        // The essence reaches 100 samples past the used part: length 1000 at offset 480 gives
        // 1580.
        essence.push_back(c.len + c.offset + 100);
        tracks.push_back(c.track);
        fadeIns.push_back(c.fadeIn);
        fadeOuts.push_back(c.fadeOut);
        gains.push_back(c.gain);
        // A clip without a group gets its own index as key, so no two such clips share one. In a
        // session that mixes both kinds, explicit keys must differ from the indexes of the
        // ungrouped clips.
        layout.clipGroups.push_back(c.group >= 0 ? c.group : static_cast<std::int64_t>(k));
        layout.clipChannels.push_back(c.channel);
    }
    const std::string path = dir.File("session.aaf");
    // Keeps the writer's output out of the test log. Only one capture can be open at a time, so
    // nothing may return before the matching GetCapturedStdout.
    testing::internal::CaptureStdout();
    bool ok = s.handles ? WriteAafWithHandles(path, paths, names, positions, lengths, offsets, essence, tracks,
                                              s.trackNames, 48000, fadeIns, fadeOuts, s.markers, {}, gains, layout,
                                              s.fps, s.startSeconds)
                        : WriteAafSimple(path, paths, names, positions, lengths, essence, tracks, s.trackNames, 48000,
                                         s.markers, {}, gains, layout, s.fps, s.startSeconds);
    testing::internal::GetCapturedStdout();
    // Not an ASSERT, because a fatal check returns without a value and does not compile in a
    // function that returns one. After a failed write the import is still tried.
    EXPECT_TRUE(ok);
    return aaftest::ImportFile(path, dir.File("media"));
}

// The defaults of -1 for channel and group are what a clip outside a channel layout reads back
// with.
struct Expected {
    int track;
    std::int64_t start, length, offset;
    double gain;
    std::string name;
    int channel = -1;
    std::int64_t group = -1;
};

void ExpectClips(const aaftest::Imported& imported, const qvtest::TempDir& dir, const std::vector<Expected>& expected,
                 const std::string& what) {
    // A fatal failure leaves only this helper; the calling test goes on with its next case.
    ASSERT_TRUE(imported.ok) << what;
    const auto& clips = imported.session.clips;
    ASSERT_EQ(clips.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SessionClip& c = clips[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(what + " clip " + std::to_string(i));
        EXPECT_EQ(c.trackIndex, e.track);
        // at() throws for a track number without a name, which fails the test instead of reading
        // past the list.
        EXPECT_EQ(c.trackName, imported.session.trackNames.at(static_cast<std::size_t>(e.track)));
        EXPECT_EQ(c.start, e.start);
        EXPECT_EQ(c.length, e.length);
        EXPECT_EQ(c.sourceOffset, e.offset);
        // The tolerance covers gains held as a fraction. A gain of 0.5 is expected as 42949673 /
        // 85899345, about 6e-9 too high, since half of 85899345 is not a whole number.
        EXPECT_NEAR(c.gain, e.gain, 1e-6);
        EXPECT_EQ(c.clipName, e.name);
        EXPECT_EQ(c.sourceName, e.name);
        EXPECT_EQ(c.sampleRate, 48000.0);
        EXPECT_EQ(c.channel, e.channel);
        EXPECT_EQ(c.groupId, e.group);
        EXPECT_FALSE(c.embedded);
        EXPECT_EQ(c.mediaPath, dir.File(e.name + ".wav"));
    }
}

}  // namespace

TEST(AafTimelineImportTest, WrittenCompositionsReadBackClipByClip) {
    // The written group keys are not kept: 7 and 9 come back as this id and the one after it.
    const std::int64_t kGroup1 = std::int64_t(1) << 32;
    struct Case {
        const char* what;
        // In the crossfade case c0 covers 0 to 1000 and c1 starts at 500. Both must come back with
        // their full length and their own start, although they overlap by 500 samples.
        WrittenSession session;
        // A track written without a name comes back as "Track" and its number counted from 1, so
        // index 1 gives "Track 2".
        std::vector<std::string> trackNames;
        // Rows follow the order of the import, by track and then by start, not the order of
        // writing. The first case expects c0, c2, c1, since c1 lies on track 1.
        std::vector<Expected> clips;
    } cases[] = {
        {"simple",
         {{{0, 1000, 0}, {48000, 500, 1}, {2000, 100, 0}}, {"Dialog", "Effects"}, {}, {}, false},
         {"Dialog", "Effects"},
         {{0, 0, 1000, 0, 1.0, "c0"}, {0, 2000, 100, 0, 1.0, "c2"}, {1, 48000, 500, 0, 1.0, "c1"}}},
        {"with handles, gains and an unnamed track",
         {{{100, 1000, 0, 480, 0.5f}, {5000, 2000, 1, 96, 2.0f}}, {"FX"}},
         {"FX", "Track 2"},
         {{0, 100, 1000, 480, 42949673.0 / 85899345.0, "c0"}, {1, 5000, 2000, 96, 2.0, "c1"}}},
        {"crossfade and fades: the transition pulls the next clip back to its place",
         {{{0, 1000, 0, 0, 1.0f, 300, 0}, {500, 1500, 0, 0, 1.0f, 0, 200}}},
         {"Track 1"},
         {{0, 0, 1000, 0, 1.0, "c0"}, {0, 500, 1500, 0, 1.0, "c1"}}},
        {"six-channel groups share a group id per group",
         {{{0, 800, 0, 0, 1.0f, 0, 0, 7, 0, "L"}, {0, 800, 0, 0, 1.0f, 0, 0, 7, 1, "R"},
           {0, 800, 0, 0, 1.0f, 0, 0, 7, 5, "Rs"}, {2000, 400, 0, 0, 0.5f, 0, 0, 9, 0, "L2"},
           {2000, 400, 0, 0, 0.5f, 0, 0, 9, 1, "R2"}},
          {"5.1"},
          {{0, 6}}},
         {"5.1"},
         {{0, 0, 800, 0, 1.0, "L", 0, kGroup1},
          {0, 0, 800, 0, 1.0, "R", 1, kGroup1},
          {0, 0, 800, 0, 1.0, "Rs", 5, kGroup1},
          {0, 2000, 400, 0, 42949673.0 / 85899345.0, "L2", 0, kGroup1 + 1},
          {0, 2000, 400, 0, 42949673.0 / 85899345.0, "R2", 1, kGroup1 + 1}}},
    };
    for (const Case& c : cases) {
        // A new folder for each case, since essence names such as c0.wav repeat between cases.
        qvtest::TempDir dir;
        aaftest::Imported imported = WriteAndImport(dir, c.session);
        EXPECT_EQ(imported.session.sessionName, "Quorvane Timeline") << c.what;
        EXPECT_EQ(imported.session.trackNames, c.trackNames) << c.what;
        EXPECT_TRUE(imported.session.messages.empty()) << c.what << ": " << imported.session.messages.front();
        ExpectClips(imported, dir, c.clips, c.what);
    }
}

TEST(AafTimelineImportTest, MarkersAndTimecodeLeaveTheClipsAlone) {
    qvtest::TempDir dir;
    WrittenSession s;
    s.clips = {{48000, 1000, 0}};
    s.trackNames = {"A"};
    s.markers = {{48000, "hit"}, {96000, "cut"}};
    s.startSeconds = 3600.0f;
    aaftest::Imported imported = WriteAndImport(dir, s);
    ASSERT_TRUE(imported.ok);
    // The start of one hour is reported on its own and not added to the clips: the clip stays at
    // 48000 instead of moving to 48000 + 3600 * 48000 = 172848000.
    EXPECT_DOUBLE_EQ(imported.session.startSeconds, 3600.0);
    ASSERT_EQ(imported.session.clips.size(), 1u);
    EXPECT_EQ(imported.session.clips[0].start, 48000);
    // The marker slot's sequence is of sound data, but without a source clip it is no track.
    EXPECT_EQ(imported.session.trackNames, (std::vector<std::string>{"A"}));
}

TEST(AafTimelineImportTest, AFileUnderANameOutsideTheSixteenBitRangeOpens) {
    qvtest::TempDir dir;
    // The four escaped bytes are one UTF-8 character above U+FFFF, which takes two units in
    // UTF-16. The space after them matters to the compiler too: a hexadecimal escape takes in as
    // many hex digits as follow it.
    const std::string folder = dir.File("\xf0\x9f\x8e\xac Reel 1");
    qvtest::PutFile(dir, "\xf0\x9f\x8e\xac Reel 1/take.wav", "x");
    AafFileWriter writer;
    aaftest::StartAafFile(writer, folder + "/session.aaf");
    // No descriptor is passed here; the test asks only that the file opens and yields its one
    // clip.
    AafMobId file = aaftest::AddFileSourceMob(writer, "take", nullptr, 100);
    AafMobId master = aaftest::AddReferencingMob(writer, kClassMasterMob, "take", file, 100, 0);
    aaftest::AddComposition(writer, "Edit", MakeAafSourceClip(100, master, 1, 0));
    std::string error;
    ASSERT_TRUE(aaftest::SaveAafFileWithClasses(writer, {}, error)) << error;
    aaftest::Imported imported = aaftest::ImportFile(folder + "/session.aaf", dir.File("media"));
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(imported.session.clips.size(), 1u);
}
