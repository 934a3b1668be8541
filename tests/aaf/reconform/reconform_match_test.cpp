// Matching a re-edited session's clips to the program's prints: items per print and start, one
// item per AAF export, multichannel clips, takes placed by their name suffixes and clustered, the
// counters, and the name rules for fades and take suffixes.

#include "aaf/reconform/reconform_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "provenance/ledger/file_provenance.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/ledger_prints.h"
#include "support/temp_dir.h"

namespace {

constexpr double kRate = 48000.0;

// InitEvent runs first so that fields not set here hold defined values. The signature test
// compares two separate calls and needs them equal.
std::vector<Event> TwoEvents() {
    std::vector<Event> events(2);
    for (Event& e : events) InitEvent(e);
    events[0].time = 12.0f;
    events[0].shape = kShapeSpot;
    std::strcpy(events[0].keywords, "hit");
    events[1].time = 20.0f;
    events[1].shape = kShapeBloom;
    return events;
}

// Event 0 sounds at 12.5 s through two layers (12.0 + 0.5 decon offset); event 1 at 20 s.
std::vector<Layer> TwoEventLayers() {
    // Layers 0 and 1 belong to event 0 and layer 2 to event 1. The take test relies on this when
    // it expects hit0.wav and hit1.wav as the files of event 0.
    std::vector<Layer> layers(3);
    const float starts[3] = {12.0f, 12.0f, 20.0f};
    const float decon[3] = {0.5f, 0.5f, 0.0f};
    const int owners[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        InitLayer(layers[i]);
        layers[i].startTime = starts[i];
        layers[i].deconOffset = decon[i];
        layers[i].eventIdx = owners[i];
        layers[i].duration = 0.5f;
        layers[i].filepath = "/lib/hit" + std::to_string(i) + ".wav";
    }
    return layers;
}

// Makes a clip of one second and sets no media path, so the matcher has only the names to go by.
// Clips given the same group and different channels stand for the channels of one clip.
SessionClip Clip(const std::string& track, const std::string& name, double seconds, std::int64_t group = -1,
                 int channel = -1) {
    SessionClip clip;
    InitSessionClip(clip);
    clip.trackName = track;
    clip.clipName = name;
    clip.sourceName = name;
    // The cast drops any fraction of a sample, so a position can come out up to 1/48000 s early.
    // Whole seconds stay exact; other times need a tolerance when compared.
    clip.start = static_cast<std::int64_t>(seconds * kRate);
    clip.length = static_cast<std::int64_t>(kRate);
    clip.groupId = group;
    clip.channel = channel;
    return clip;
}


}  // namespace

// Gives each test a ledger in a folder of its own. user_ is built before the constructor body uses
// it, and the destructor body runs before the folder is removed, so the ledger is never left
// pointing at a folder that is gone.
class ReconformMatchTest : public ::testing::Test {
protected:
    ReconformMatchTest() { SetLedgerUserFolder(user_.path().string()); }
    ~ReconformMatchTest() override { SetLedgerUserFolder(""); }

    // Records a print of the two events and three layers in the ledger and returns the token that
    // the tests put into clip names. prints_ goes into both the file name and the record, so that
    // several prints in one test stay apart.
    std::string Print(const std::string& operation) {
        const PrintIdentity identity = qvtest::RecordLedgerPrint(
            user_.path().string(), out_.File("print" + std::to_string(prints_) + ".wav"), operation, TwoEvents(),
            TwoEventLayers(), prints_);
        ++prints_;
        EXPECT_FALSE(identity.printId.empty());
        return identity.printToken;
    }

    qvtest::TempDir user_;
    qvtest::TempDir out_;
    int prints_ = 0;
};

// Nine clips make four items. Items stand in the order of their first clip in the session, not by
// position: 10, 30, 0, 40. An item shows the track of its first clip, so FX.R, which joins item 0,
// does not appear.
TEST_F(ReconformMatchTest, ClipsGroupIntoItemsByPrintAndStartAndCount) {
    const std::string stem = Print("export_stem");
    const std::string aaf = Print("export_aaf");
    SessionImport session;
    // Positions count from this start: 3610 - 3600 = 10. The clip at 3599 would give -1 and is
    // held at 0.
    session.startSeconds = 3600.0;
    session.clips = {
        Clip("FX.L", "Stem " + stem, 3610.0),        // item 0
        Clip("FX.R", "Stem " + stem, 3610.0),        // same stem, same start: joins item 0
        Clip("FX.L", "Stem " + stem, 3630.0),        // same stem elsewhere: item 1
        Clip("Mix", "Mix " + aaf, 3601.0),           // essence of the AAF export no layer owns: nothing
        Clip("Mix", "Mix " + aaf, 3650.0),           // nothing either
        Clip("Dx", "Fade 3", 3605.0),                // a fade: nothing
        Clip("Dx", "Line 1", 3599.0, 7, 0),          // item 2: no print; before the start
        Clip("Dx", "Line 1 R", 3599.0, 7, 1),        // its second channel joins item 2
        Clip("Dx", "", 3640.0),                      // item 3: neither name nor media
    };
    const ReconformResult result = MatchReconformClips(session);
    // Fatal, because the loop below uses the item number as index into the four expected rows.
    ASSERT_EQ(result.items.size(), 4u);
    const struct {
        const char* track;
        double position;
        bool sessionWide;
        std::size_t events;
    } expected[] = {
        {"FX.L", 10.0, false, 2}, {"FX.L", 30.0, false, 2}, {"Dx", 0.0, false, 0}, {"Dx", 40.0, false, 0},
    };
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        SCOPED_TRACE(i);
        const ReconformItem& item = result.items[i];
        EXPECT_EQ(item.clip.trackName, expected[i].track);
        EXPECT_DOUBLE_EQ(item.position, expected[i].position);
        EXPECT_EQ(item.sessionWide, expected[i].sessionWide);
        EXPECT_EQ(item.events.size(), expected[i].events);
        // A matched item carries the whole print, both events and all three layers; an item
        // without a print carries neither.
        EXPECT_EQ(item.layers.size(), expected[i].events == 0 ? 0u : 3u);
        EXPECT_TRUE(item.takes.empty());
    }
    EXPECT_EQ(result.manifestCount, 2);
    EXPECT_EQ(result.recipeCount, 0);
    EXPECT_EQ(result.clipImportCount, 0);
    EXPECT_EQ(result.unresolvedCount, 2);
    EXPECT_EQ(result.reauthoredCount, 2);  // found by name only, without media
}

// The suffix -t000012500 means 12.5 s, the time at which event 0 sounds in the print. A clip with
// it placed at 15.5 s moves the event by 15.5 - 12.5 = 3 s. Placements 0.03 s apart merge and the
// later one gives the offset, 3.03; at 0.05 s they stay two takes, so the limit lies between these
// distances.
TEST_F(ReconformMatchTest, TakeSuffixesPlaceEventsAndCloseOnesCluster) {
    struct Case {
        const char* name;
        std::vector<double> placements;  // seconds after the session start, each a clip of event 0's take
        std::vector<float> offsets;      // of event 0's takes
        // True only for the case with two takes; with a single take the list has to be empty.
        bool filesListed;                // each take lists its own layers' files
    };
    const Case cases[] = {
        {"one placement", {15.5}, {3.0f}, false},
        {"0.03 s apart: one take", {15.5, 15.53}, {3.03f}, false},
        {"0.05 s apart: two takes", {15.5, 15.55}, {3.0f, 3.05f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prints of earlier cases stay in the ledger, but the clip names carry only the new token,
        // so they do not add items.
        const std::string token = Print("export_aaf");
        SessionImport session;
        session.startSeconds = 100.0;
        for (const double p : c.placements) session.clips.push_back(Clip("FX", "Hit " + token + "-t000012500", 100.0 + p));
        const ReconformResult result = MatchReconformClips(session);
        ASSERT_EQ(result.items.size(), 1u);
        const std::vector<ReconformTake>& takes = result.items[0].takes;
        ASSERT_EQ(takes.size(), c.offsets.size());
        for (std::size_t t = 0; t < takes.size(); ++t) {
            EXPECT_EQ(takes[t].eventIdx, 0);
            // Wide enough for the part of a sample lost in Clip and for float rounding, yet far
            // below the 0.03 s between the closest placements.
            EXPECT_NEAR(takes[t].offset, c.offsets[t], 1e-4);
            if (c.filesListed) {
                EXPECT_EQ(takes[t].layerFiles, (std::vector<std::string>{"/lib/hit0.wav", "/lib/hit1.wav"}));
            } else {
                EXPECT_TRUE(takes[t].layerFiles.empty());
            }
        }
    }
}

TEST_F(ReconformMatchTest, EmptySessionGivesAnEmptyResult) {
    const ReconformResult result = MatchReconformClips(SessionImport{});
    EXPECT_TRUE(result.items.empty());
    // One sum covers the five counters, which holds as long as none of them goes negative.
    EXPECT_EQ(result.manifestCount + result.recipeCount + result.clipImportCount + result.unresolvedCount +
                  result.reauthoredCount,
              0);
}

TEST(ReconformNames, FadesTakeSuffixesAndSourceKeys) {
    // The word Fade may be followed by white space and a number, and a space at the end does no
    // harm. Case counts, and a space in front is refused, as the next list shows.
    for (const char* fade : {"Fade", "Fade 3", "Fade 12 ", "Fade\t2"}) EXPECT_TRUE(IsFadeClipName(fade)) << fade;
    for (const char* clip : {"Fader", "Fade 3a", "fade 3", " Fade", ""}) EXPECT_FALSE(IsFadeClipName(clip)) << clip;

    // A result of -1 means no take. The digits are milliseconds, so 000012500 is 12.5 s; six
    // digits are enough and five are not. An unusable suffix earlier in the name, too short or too
    // long, does not hide a valid one after it.
    const struct {
        const char* name;
        double seconds;
    } takes[] = {
        {"Hit-t12", -1.0},
        {"Hit-t12-t000500000", 500.0},
        {"Door-t000012500", 12.5},
        {"Door-t000012500.wav", 12.5},
        {"-t000001", 0.001},
        {"Door-t00001", -1.0},
        {"x", -1.0},
        {"Door-t99999999999999999999999", -1.0},  // too long to hold: no take
        {"Door-t99999999999999999999999-t000001000", 1.0},
    };
    for (const auto& t : takes) {
        SCOPED_TRACE(t.name);
        EXPECT_DOUBLE_EQ(ParseTakeSuffix(t.name), t.seconds);
    }

    SessionClip clip;
    clip.mediaPath = "/m/a.wav";
    clip.sourceName = "A";
    // The length is spelled out because a zero byte separates path and name, and a plain literal
    // would end there: 8 + 1 + 1 = 10.
    EXPECT_EQ(SessionClipSourceKey(clip), std::string("/m/a.wav\0A", 10));
}

TEST(ReconformNames, EventListSignatureIsFnvOverShapeTimesAndCurve) {
    // No events: the basis folded with four zero bytes.
    std::uint64_t empty = 0x14650fb0739d0383ULL;
    // XOR with a zero byte changes nothing, so each round comes down to the multiplication, which
    // wraps at 64 bits.
    for (int i = 0; i < 4; ++i) empty *= 0x100000001b3ULL;
    EXPECT_EQ(HashEventList({}), empty);

    const std::vector<Event> base = TwoEvents();
    EXPECT_EQ(HashEventList(base), HashEventList(TwoEvents()));
    // The copy is set back to base before each further edit, so that each comparison turns on a
    // single difference.
    std::vector<Event> changed = base;
    // The signature has to reach at least as far as point 255 of the curve for this edit to show.
    changed[1].intensity[255] += 0.5f;
    EXPECT_NE(HashEventList(changed), HashEventList(base));
    changed = base;
    changed[0].time += 0.001f;
    EXPECT_NE(HashEventList(changed), HashEventList(base));
    changed = base;
    std::strcpy(changed[0].keywords, "other words");  // not part of the signature
    EXPECT_EQ(HashEventList(changed), HashEventList(base));
}
