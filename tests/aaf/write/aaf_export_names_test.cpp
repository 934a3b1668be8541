/*
 * Checks the small rules that decide where an exported clip lands, which layers are delivered, how
 * channels are ordered and what tracks and files are called. Most tests run a table of inputs and
 * expected results, and a failing row prints its inputs or its index. They work on plain values
 * and layouts built in place, with no session, engine or file on disk. The naming test chains its
 * calls as a file name is built: track tag and clip name first, then the essence name made from
 * both.
 */
#include "aaf/write/aaf_export_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

ChannelRoles Roles(std::vector<int> roles, bool ambisonic = false) {
    ChannelRoles layout;
    layout.roles = std::move(roles);
    layout.ambisonic = ambisonic;
    return layout;
}

}  // namespace

TEST(AafExportNames, SnapToFrameGridRoundsToTheNearestFrame) {
    struct Case {
        int64_t position;
        bool snap;
        double samplesPerFrame;
        int64_t expected;
    };
    // The position is divided by the frame length, rounded, and scaled back: 1000 / 1920 is 0.52,
    // so frame 1 at 1920. The -100 row gives 0 by rounding alone, as it lies nearer to 0 than to
    // -1920.
    const Case cases[] = {
        {1000, true, 1920.0, 1920},   // 48 kHz at 25 fps
        {959, true, 1920.0, 0},
        {960, true, 1920.0, 1920},    // exactly half way goes up
        {3841, true, 1920.0, 3840},
        {1000, false, 1920.0, 1000},  // snapping off
        {1000, true, 0.0, 1000},      // no frame rate
        {1000, true, 1601.6, 1602},   // 29.97 fps rounds the frame to 1602 samples
        {-100, true, 1920.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapToFrameGrid(c.position, c.snap, c.samplesPerFrame), c.expected)
            << c.position << " snap " << c.snap << " spf " << c.samplesPerFrame;
    }
}

TEST(AafExportNames, SecondsRoundToTheNearestSample) {
    struct Case {
        double seconds;
        int rate;
        int64_t expected;
    };
    // Times arrive as floats widened to double, so the casts keep the float's error: 2.01f x 48000
    // is about 96,479.9995, which truncation would turn into 96,479. Negative times keep their
    // sign, while NaN and infinity give 0.
    const Case cases[] = {
        {static_cast<double>(2.01f), 48000, 96480},  // 2.00999999 as a float
        {static_cast<double>(0.1f), 44100, 4410},
        {1.0 / 96000.0, 48000, 1},                   // half a sample goes up
        {-0.5, 48000, -24000},
        {std::nan(""), 48000, 0},
        {INFINITY, 48000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecondsToNearestSample(c.seconds, c.rate), c.expected) << c.seconds << " at " << c.rate;
    }
}

TEST(AafExportNames, LayersCountInRangeWhenTheyOverlapTheWorkArea) {
    struct Case {
        float start, duration;
        bool rangeOn;
        float workIn, workOut;
        bool expected;
        // Last and defaulted, so rows that leave it out test a layer that sounds exactly at its
        // start time.
        float deconOffset = 0.0f;
    };
    // Touching an edge is not overlap: 5 + 5 ends at 10 and stays out, 5 + 5.001 gets in. The
    // offset shifts both ends before the comparison, so 20 - 0.2 starts at 19.8 and counts, while
    // 9 - 0.01 ends at 9.99 and does not.
    const Case cases[] = {
        {5.0f, 5.0f, true, 10.0f, 20.0f, false},    // ends where the area starts
        {5.0f, 5.001f, true, 10.0f, 20.0f, true},   // reaches into it: exported whole
        {20.0f, 1.0f, true, 10.0f, 20.0f, false},   // starts where it ends
        {12.0f, 1.0f, true, 10.0f, 20.0f, true},
        {500.0f, 1.0f, false, -1.0f, 20.0f, true},  // range off
        {5.0f, 5.0f, true, 10.0f, 20.0f, true, 0.2f},     // sounds 0.2 s late, into the area
        {20.0f, 1.0f, true, 10.0f, 20.0f, true, -0.2f},   // sounds 0.2 s early, inside it
        {9.0f, 1.0f, true, 10.0f, 20.0f, false, -0.01f},  // sounds early, before it
        {5.0f, 5.001f, true, 10.0f, 20.0f, true, NAN},    // a damaged offset moves nothing
    };
    for (const Case& c : cases) {
        Layer layer;
        layer.startTime = c.start;
        layer.duration = c.duration;
        layer.deconOffset = c.deconOffset;
        EXPECT_EQ(LayerInExportRange(layer, c.rangeOn, c.workIn, c.workOut), c.expected) << c.start << "+" << c.duration;
    }
    Layer layer;
    for (int state : {0, 1, 2, 3}) {
        layer.foldState = static_cast<int8_t>(state);
        EXPECT_EQ(IsFoldedOrDeferred(layer), state == 1 || state == 3) << state;
    }
}

TEST(AafExportNames, ChannelSuffixesAndTrackOrders) {
    const ChannelRoles film = Roles({kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs, kRoleNone});
    // A channel without a role is named by its position counted from one: index 6 is kRoleNone and
    // gives .7. Index 7 lies past the seven roles and still gets .8.
    const std::vector<std::string> suffixes = {".L", ".R", ".C", ".LFE", ".Ls", ".Rs", ".7", ".8"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ChannelSuffix(film, i), suffixes[static_cast<std::size_t>(i)]) << i;
    // A single channel needs no suffix to tell it apart, even when it has a role.
    EXPECT_EQ(ChannelSuffix(Roles({kRoleC}), 0), "");
    EXPECT_EQ(ChannelSuffix(Roles({kRoleLtf, kRoleRtr}), 1), ".Rtr");

    struct Order {
        int role, width, expected;
    };
    // Width 6 runs L C R Ls Rs LFE. At width 8 Lrs and Rrs take places 5 and 6, which moves LFE
    // from 5 to 7. A role with no place in the width gives -1, and so does L at width 4.
    const Order orders[] = {
        {kRoleL, 2, 0},   {kRoleR, 2, 1},   {kRoleC, 2, -1},  {kRoleL, 6, 0},   {kRoleC, 6, 1},
        {kRoleR, 6, 2},   {kRoleLs, 6, 3},  {kRoleRs, 6, 4},  {kRoleLFE, 6, 5}, {kRoleLrs, 6, -1},
        {kRoleLrs, 8, 5}, {kRoleRrs, 8, 6}, {kRoleLFE, 8, 7}, {kRoleL, 4, -1},  {kRoleLtf, 8, -1},
    };
    for (const Order& o : orders) {
        EXPECT_EQ(ChannelOrderIndex(o.role, o.width), o.expected) << o.role << " in " << o.width;
    }
    // The second argument comes back when ordering is off or the role has no place in the width;
    // otherwise the place does, here 1 for C at width 6.
    EXPECT_EQ(ChannelOrderIndexOr(kRoleC, 4, true, 6), 1);
    EXPECT_EQ(ChannelOrderIndexOr(kRoleC, 4, false, 6), 4);
    EXPECT_EQ(ChannelOrderIndexOr(kRoleLtf, 4, true, 6), 4);
}

TEST(AafExportNames, ValidChannelOrders) {
    struct Case {
        ChannelRoles layout;
        int width;
        bool expected;
    };
    // The roles may come in either sequence, as the first two rows show, but must fill each place
    // of the width once. A doubled L leaves R's place empty, two roles cannot fill six, and an
    // ambisonic layout is refused even with a full set of roles.
    const Case cases[] = {
        {Roles({kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs}), 6, true},
        {Roles({kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLFE}), 6, true},
        {Roles({kRoleL, kRoleR, kRoleC, kRoleLFE}), 4, false},
        {Roles({kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs}, true), 6, false},
        {Roles({kRoleL, kRoleL, kRoleC, kRoleLFE, kRoleLs, kRoleRs}), 6, false},
        {Roles({kRoleL, kRoleR}), 2, true},
        {Roles({kRoleL, kRoleR}), 6, false},
        {Roles({kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs, kRoleLrs, kRoleRrs}), 8, true},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(IsValidChannelOrder(cases[k].layout, cases[k].width), cases[k].expected) << "case " << k;
    }
}

TEST(AafExportNames, PitchRatio) {
    // The ratio is 2^(semitones / 12), so 7 gives 1.4983. A shift of 0.01 counts as none: the
    // formula would give about 1.00058, well outside the 1e-6 tolerance.
    const std::pair<float, double> cases[] = {{0.0f, 1.0}, {0.01f, 1.0}, {-0.01f, 1.0}, {12.0f, 2.0},
                                              {-12.0f, 0.5}, {7.0f, 1.4983070768766815}};
    for (const auto& [semitones, ratio] : cases) EXPECT_NEAR(SemitonesToRatio(semitones), ratio, 1e-6) << semitones;
}

TEST(AafExportNames, SessionAndEssenceNames) {
    // An empty name falls back to the last folder of the output path, with or without a trailing
    // slash; a given name wins over the path.
    EXPECT_EQ(AafSessionName("", "D:/Exports/Reel 2"), "Reel 2");
    EXPECT_EQ(AafSessionName("", "D:/Exports/Reel 2/"), "Reel 2");
    EXPECT_EQ(AafSessionName("Cue", "D:/Exports/Reel 2"), "Cue");
    EXPECT_EQ(AafSessionName("", ""), "Quorvane");

    // The time is written in milliseconds padded to nine digits, so 12.345 s becomes t000012345.
    // Characters such as the colon, slash and question mark turn into underscores; spaces stay.
    const std::string clip = AafClipName("Hit: A/B?", "TOKEN", 12.345);
    EXPECT_EQ(clip, "Hit_ A_B_ TOKEN-t000012345");
    EXPECT_EQ(AafEssenceFileName(AafSourceTrackTag({"FX"}, 0, 1), 7, clip, "", false),
              "FX2_007_Hit_ A_B_ TOKEN-t000012345.wav");
    EXPECT_EQ(AafEssenceFileName("FX2", 7, "c", ".L", true), "FX2_007_src_c.L.wav");
    // A bus name with a slash stays one file name inside the essence folder.
    EXPECT_EQ(AafSourceTrackTag({"a/b"}, 0, 0), "a_b1");
    // Bus 3 is not in the one-name list, so the tag falls back to T and the lane counted from one.
    EXPECT_EQ(AafSourceTrackTag({"a/b"}, 3, 0), "T1");

    // A long name loses the end of its clip name, never its suffix or ".wav", nor half a character.
    std::string longName;
    // Each character is two bytes in UTF-8, so the name is 400 bytes long and has to be cut to fit
    // 255.
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";
    const std::string name = AafEssenceFileName("FX2", 7, longName, ".LFE", false);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 8), ".LFE.wav");
    // Drops the eight bytes of "FX2_007_" in front and the eight of ".LFE.wav" behind. An odd
    // length would mean the cut fell inside a two-byte character.
    const std::string body = name.substr(8, name.size() - 16);
    EXPECT_EQ(body.size() % 2, 0u);
    for (std::size_t i = 0; i < body.size(); i += 2) EXPECT_EQ(body.substr(i, 2), "\xC3\xA9");
}
