// The AAF export read back through the program's own timeline import: what a reconform of the
// delivered session would see must be the delivery plan, clip by clip.

#include "aaf/reconform/aaf_timeline_import.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "aaf/write/aaf_export_fixtures.h"
#include "aaf/write/aaf_export_session.h"

namespace {

namespace fs = std::filesystem;

// One clip as the delivery plan places it on its track.
struct PlannedClip {
    std::string track;
    int channel;  // within a multichannel clip; -1 for a clip of its own
    std::int64_t start;
    std::int64_t length;
    std::int64_t sourceOffset;
    std::string essence;  // the essence file's name
    std::int64_t essenceFrames;
};

SessionImport ImportExport(aaftest::ExportSession& s) {
    SessionImport session;
    EXPECT_TRUE(ImportAafTimeline(s.AafPath(), s.dir.File("media"), session));
    EXPECT_TRUE(session.messages.empty()) << session.messages.front();
    return session;
}

// Every planned clip once, at its place, from the essence file it names, which holds the frames
// the clip needs; multichannel clips of one track share a group, clips of their own have none.
void ExpectPlannedClips(const aaftest::ExportSession& s, const SessionImport& session,
                        const std::vector<PlannedClip>& plan) {
    ASSERT_EQ(session.clips.size(), plan.size());
    for (const PlannedClip& p : plan) {
        SCOPED_TRACE(p.track + " channel " + std::to_string(p.channel));
        const SessionClip* found = nullptr;
        for (const SessionClip& c : session.clips) {
            if (c.trackName == p.track && c.channel == p.channel) {
                EXPECT_EQ(found, nullptr) << "two clips at one place";
                found = &c;
            }
        }
        ASSERT_NE(found, nullptr);
        const SessionClip& c = *found;
        EXPECT_EQ(c.start, p.start);
        EXPECT_EQ(c.length, p.length);
        EXPECT_EQ(c.sourceOffset, p.sourceOffset);
        EXPECT_DOUBLE_EQ(c.sampleRate, aaftest::ExportSession::kExportRate);
        EXPECT_DOUBLE_EQ(c.gain, 1.0);
        EXPECT_FALSE(c.embedded);
        EXPECT_FALSE(c.clipName.empty());
        ASSERT_FALSE(c.mediaPath.empty());
        std::error_code error;
        EXPECT_TRUE(fs::equivalent(c.mediaPath, s.Essence(p.essence), error)) << c.mediaPath << " " << p.essence;
        const auto essence = aaftest::ReadTestWav(c.mediaPath);
        ASSERT_EQ(essence.size(), 1u);
        EXPECT_EQ(static_cast<std::int64_t>(essence[0].size()), p.essenceFrames);
        EXPECT_GE(static_cast<std::int64_t>(essence[0].size()), c.sourceOffset + c.length);
        if (p.channel < 0) {
            EXPECT_EQ(c.groupId, -1);
            continue;
        }
        EXPECT_GE(c.groupId, 0);
        for (const SessionClip& other : session.clips) {
            if (other.trackName == c.trackName) {
                EXPECT_EQ(other.groupId, c.groupId);
            }
        }
    }
}

}  // namespace

TEST(ExportAafImport, TheImportedCompositionIsTheDeliveryPlanInEachTrackMode) {
    for (const aaftest::TrackMode& c : aaftest::kTrackModes) {
        SCOPED_TRACE(testing::Message() << "source " << c.sourceChannels << " multichannel " << c.multichannel);
        aaftest::ExportSession s;
        s.args.sourceChannels = c.sourceChannels;
        s.args.multichannelTracks = c.multichannel;
        ASSERT_TRUE(s.Run()) << ExportFailureReason();
        const SessionImport session = ImportExport(s);
        EXPECT_EQ(session.trackNames, c.tracks);

        // Each region of one second plays at its layer's start from 0.25 s into essence that
        // carries 0.25 s of handle on each side; the muted layer delivers nothing.
        const std::string hit = "FX2_000_Hit_ A_B_ " + s.Token() + "-t000002000.wav";
        const std::string amb = "Amb1_001_Amb " + s.Token() + "-t000001000";
        const int channel = c.multichannel ? 0 : -1;
        const std::string left = c.multichannel ? "Amb 1" : "Amb 1.L";
        const std::string right = c.multichannel ? "Amb 1" : "Amb 1.R";
        ExpectPlannedClips(s, session,
                           {{"FX 2", -1, 96000, 48000, 12000, hit, 72000},
                            {left, channel, 48000, 48000, 12000, amb + ".L.wav", 72000},
                            {right, c.multichannel ? 1 : -1, 48000, 48000, 12000, amb + ".R.wav", 72000}});
    }
}

TEST(ExportAafImport, ClipsSitOnTheFrameGridOnlyWhenSnapped) {
    struct Case {
        bool snap;
        std::int64_t hitStart;
    };
    // 2.015625 s is 96,750 samples, off the grid of 25 frames a second (1,920 samples), nearer
    // to its frame at 96,000 than to the next.
    for (const Case& c : {Case{false, 96750}, Case{true, 96000}}) {
        SCOPED_TRACE(c.snap ? "snapped" : "as placed");
        aaftest::ExportSession s;
        s.args.withHandles = false;
        s.args.snapToFrames = c.snap;
        s.args.multichannelTracks = true;
        s.layers[0].startTime = 2.015625f;
        s.engine->voices[0].start = 2.015625f;
        ASSERT_TRUE(s.Run()) << ExportFailureReason();
        const SessionImport session = ImportExport(s);
        EXPECT_EQ(session.trackNames, (std::vector<std::string>{"FX 2", "Amb 1"}));
        const std::string amb = "Amb1_001_Amb " + s.Token() + "-t000001000";
        ExpectPlannedClips(s, session,
                           {{"FX 2", -1, c.hitStart, 48000, 0, "FX2_000_Hit_ A_B_ " + s.Token() + "-t000002016.wav",
                             48000},
                            {"Amb 1", 0, 48000, 48000, 0, amb + ".L.wav", 48000},
                            {"Amb 1", 1, 48000, 48000, 0, amb + ".R.wav", 48000}});
    }
}
