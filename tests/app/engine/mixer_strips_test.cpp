/*
 * Checks how the mixer's row of strips is built, laid out and edited. Building turns a track
 * layout, the engine and the meter state into strips in the order busses, Ref, Master; each strip
 * points at the engine's own gain, mute, solo and send values. Edits made through a strip
 * therefore land directly in the engine, which has to outlive the strips. The edit tests work on
 * the global engine and the global placement values, which their fixture resets before and after
 * each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/mixer_strips.h"
#include "app/state/globals.h"
#include "audio/source/render_preferences.h"
#include "foundation/fixed_text.h"

namespace {

TrackLayout LayoutOf(int busCount) {
    TrackLayout layout;
    layout.busCount = busCount;
    // Every slot gets a name, also those past busCount, so a strip wrongly built for a bus that is
    // not live would still look plausible.
    for (int i = 0; i < kMaxBusses; ++i) CopyFixedText(layout.buses[i].name, ("Bus " + std::to_string(i)).c_str());
    return layout;
}

TEST(MixerStrips, BusStripsFollowTheBusOrderThenRefAndMaster) {
    auto engine = std::make_unique<MixEngine>();
    TrackLayout layout = LayoutOf(4);
    const int order[] = {2, 0, 9, -1};  // 9 and -1 name no live bus: those positions show their own bus
    for (int i = 0; i < 4; ++i) layout.busOrder[i] = order[i];
    MixerMeterState meters;
    meters.levelL[2] = 0.25f;
    meters.holdR[kMixerMasterMeter] = 0.5f;
    const std::vector<MixerStrip> strips = BuildMixerStrips(layout, *engine, meters, false);
    ASSERT_EQ(strips.size(), 6u);
    // Position 2 asks for bus 9 and falls back to bus 2, position 3 asks for -1 and falls back to
    // bus 3. Bus 2 is then shown twice and bus 1 not at all: the order is not made unique.
    const int want[] = {2, 0, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(strips[i].index, want[i]) << i;
        // Addresses are compared, not values: a strip must refer to the engine's own control, not
        // to a copy.
        EXPECT_EQ(strips[i].gain, &engine->groupGain[want[i]]);
        EXPECT_EQ(strips[i].send, &engine->reverbSettings.groupSends[want[i]]);
        EXPECT_EQ(strips[i].solo, &engine->busSolo[want[i]]);
        EXPECT_FLOAT_EQ(strips[i].maxGain, 2.0f);
    }
    EXPECT_EQ(std::string(strips[0].name), "Bus 2");
    EXPECT_FLOAT_EQ(strips[0].levelL, 0.25f);
    EXPECT_EQ(std::string(strips[4].name), "Ref");
    // The last argument of BuildMixerStrips decides whether Ref is enabled: false here, true in
    // the second build below.
    EXPECT_FALSE(strips[4].enabled);
    EXPECT_EQ(strips[4].gain, &engine->refGain);
    EXPECT_EQ(strips[4].solo, nullptr);
    EXPECT_FALSE(strips[4].hasSend);
    EXPECT_EQ(std::string(strips[5].name), "Master");
    EXPECT_EQ(strips[5].mute, &engine->masterMute);
    EXPECT_FLOAT_EQ(strips[5].maxGain, 1.5f);
    EXPECT_FLOAT_EQ(strips[5].holdR, 0.5f);

    // Without busses the row still has Ref and Master, so Ref moves to index 0.
    const std::vector<MixerStrip> none = BuildMixerStrips(LayoutOf(0), *engine, meters, true);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_TRUE(none[0].enabled);
}

TEST(MixerStrips, NarrowRowsScrollTheBusStripsOnly) {
    const struct {
        float area;
        int busses;
        float stored;
        bool scrolling;
        float width;
        float overflow;
        float offset;
    } cases[] = {
        {600, 3, 50, false, (600 - 18.0f) / 5, 0, 0},
        {300, 16, -20, true, 46, 16 * 49 - 196.0f, 0},
        {300, 16, 1e6f, true, 46, 16 * 49 - 196.0f, 16 * 49 - 196.0f},
        {120, 16, 30, true, 46, 16 * 49 - 46.0f, 30},
        {500, 0, 0, false, (500 - 9.0f) / 2, 0, 0},
    };
    // Each bus strip is followed by a gap of 3, and 9 separates Ref from Master. For 600 and 3
    // busses that leaves (600 - 18) / 5 per strip. For 300 and 16 busses the share would be 243 /
    // 18 = 13.5, so the width stays at 46 and the busses scroll: 300 - 2 * 46 - 9 - 3 = 196
    // remains visible of 16 * 49 = 784. The stored offset is clamped to 0 and the overflow.
    for (const auto& c : cases) {
        const MixerStripRow row = LayOutMixerStrips(c.area, c.busses, c.stored);
        EXPECT_EQ(row.scrolling, c.scrolling) << c.area << " " << c.busses;
        EXPECT_FLOAT_EQ(row.width, c.width);
        EXPECT_FLOAT_EQ(row.overflow, c.overflow);
        EXPECT_FLOAT_EQ(row.offset, c.offset);
        EXPECT_FLOAT_EQ(row.masterX, row.refX + row.width + 9);
        if (c.scrolling) {
            // The right edge is not checked here: at 120 wide one whole bus strip of 46 stays
            // visible, so the master ends at 49 + 46 + 9 + 46 = 150, beyond the area.
            EXPECT_FLOAT_EQ(row.refX, row.visibleBusWidth + 3);
        } else {
            EXPECT_FLOAT_EQ(row.masterX + row.width, c.area);
        }
    }
}

// Gives each test two bus strips on the global engine: indices 0 and 1 are busses, 2 is Ref and 3
// is Master.
class MixerStripEdits : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine is reset before the strips are built, since they point into it.
        InitMixEngine(gEngine);
        spatialAmount.store(0.0f);
        spatialDiffuse.store(0.0f);
        gApp.projectDirty = false;
        strips_ = BuildMixerStrips(LayoutOf(2), gEngine, MixerMeterState(), false);
    }
    void TearDown() override {
        InitMixEngine(gEngine);
        spatialAmount.store(0.0f);
        spatialDiffuse.store(0.0f);
        gApp.projectDirty = false;
    }
    std::vector<MixerStrip> strips_;
};

TEST_F(MixerStripEdits, ValuesAreClampedBeforeTheyReachTheEngine) {
    // The upper limit is the strip's own: 2.0 for a bus, 1.0 for Ref, 1.5 for the master. Negative
    // gains and NaN become 0.
    const struct {
        int strip;
        float gain;
        float want;
    } cases[] = {{0, 5.0f, 2.0f}, {0, -1.0f, 0.0f}, {2, 1.7f, 1.0f}, {3, 9.0f, 1.5f}, {1, std::nanf(""), 0.0f}};
    for (const auto& c : cases) {
        SetMixerStripGain(strips_[c.strip], c.gain);
        EXPECT_FLOAT_EQ(strips_[c.strip].gain->load(), c.want) << c.strip << " " << c.gain;
    }
    SetMixerStripSend(strips_[1], gEngine, 4.0f);
    EXPECT_FLOAT_EQ(gEngine.reverbSettings.groupSends[1], 1.0f);
    // While the reverb is off a send edit is ignored, so the earlier 1.0 stays.
    gEngine.reverbSettings.enabled = false;
    SetMixerStripSend(strips_[1], gEngine, 0.3f);
    EXPECT_FLOAT_EQ(gEngine.reverbSettings.groupSends[1], 1.0f);
    SetPlacementAmount(-3.0f);
    EXPECT_EQ(spatialAmount.load(), 0.0f);
}

TEST_F(MixerStripEdits, PlacementBypassTwiceRestoresTheEarlierValues) {
    // An amount of 0 with diffuse at 1 still counts as placement in use and is bypassed, but its
    // amount comes back as 1. A diffuse of 0 comes back as 0.
    const struct {
        float amount;
        float diffuse;
        float restoredAmount;
    } cases[] = {{0.4f, 1.0f, 0.4f}, {0.0f, 1.0f, 1.0f}, {0.7f, 0.0f, 0.7f}};
    for (const auto& c : cases) {
        PlacementBypassMemory memory;
        spatialAmount.store(c.amount);
        spatialDiffuse.store(c.diffuse);
        // Cleared for each case, so that the check below sees the mark left by this bypass and not
        // by an earlier one.
        gApp.projectDirty = false;
        TogglePlacementBypass(memory);
        EXPECT_EQ(spatialAmount.load(), 0.0f);
        EXPECT_EQ(spatialDiffuse.load(), 0.0f);
        EXPECT_TRUE(gApp.projectDirty);
        TogglePlacementBypass(memory);
        EXPECT_FLOAT_EQ(spatialAmount.load(), c.restoredAmount) << c.amount;
        EXPECT_FLOAT_EQ(spatialDiffuse.load(), c.diffuse) << c.amount;
    }
    // Nothing remembered: the bypass switches placement fully on.
    PlacementBypassMemory fresh;
    spatialAmount.store(0.0f);
    spatialDiffuse.store(0.0f);
    TogglePlacementBypass(fresh);
    EXPECT_FLOAT_EQ(spatialAmount.load(), 1.0f);
    TogglePlacementDiffuse();
    EXPECT_FLOAT_EQ(spatialDiffuse.load(), 1.0f);
    TogglePlacementDiffuse();
    EXPECT_FLOAT_EQ(spatialDiffuse.load(), 0.0f);
}

TEST_F(MixerStripEdits, MuteAndSoloFlipTheStripsOwnFlags) {
    ToggleMixerStripMute(strips_[1]);
    ToggleMixerStripSolo(strips_[1]);
    ToggleMixerStripMute(strips_[3]);
    EXPECT_TRUE(gEngine.busMute[1].load());
    EXPECT_TRUE(gEngine.busSolo[1].load());
    EXPECT_FALSE(gEngine.busMute[0].load());
    EXPECT_TRUE(gEngine.masterMute.load());
    // The Ref strip's solo pointer is null, so this call must do nothing; the mute on the next
    // line still works.
    ToggleMixerStripSolo(strips_[2]);  // Ref has no solo
    ToggleMixerStripMute(strips_[2]);
    EXPECT_TRUE(gEngine.refMute.load());
    ToggleMixerStripMute(strips_[1]);
    EXPECT_FALSE(gEngine.busMute[1].load());
}

}  // namespace
