// The update check's rules on the UI side: when a check is due, what a verdict does to the state,
// and the start without the network hook.
#include "app/prefs/update_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "app/state/app_state.h"
#include "app/state/globals.h"

namespace {

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() { InitAppState(gApp); }
    ~UpdateCheckTest() override { InitAppState(gApp); }
};

TEST_F(UpdateCheckTest, DueOncePerDayWhenEnabled) {
    struct Case {
        bool enabled;
        int64_t last;
        int64_t now;
        bool due;
    };
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const Case cases[] = {
        {true, 0, 1'800'000'000, true},
        {true, 1'000'000, 1'000'000 + 86400, true},
        {true, 1'000'000, 1'000'000 + 86399, false},
        {false, 0, 1'800'000'000, false},
        {true, 1'900'000'000, 1'800'000'000, false},  // a last check in the future
        {true, kMin, 1'800'000'000, true},            // no overflow on a damaged stored time
    };
    for (const Case& c : cases) {
        gApp.updateCheckEnabled = c.enabled;
        gApp.lastUpdateCheck = c.last;
        EXPECT_EQ(IsUpdateCheckDue(gApp, c.now), c.due) << c.last << " " << c.now;
    }
}

TEST_F(UpdateCheckTest, WithoutTheHookNothingStarts) {
    EXPECT_FALSE(StartUpdateCheckAsync(gApp));
    EXPECT_FALSE(gApp.updateCheckRunning.load());
    gApp.updateCheckEnabled = true;
    gApp.lastUpdateCheck = 0;
    EXPECT_FALSE(StartUpdateCheckWhenDue(gApp));
    EXPECT_EQ(gApp.lastUpdateCheck, 0);
}

TEST_F(UpdateCheckTest, VerdictsChangeTheRecordAndMarkThePreferences) {
    UpdateOutcome available;
    available.verdict = UpdateVerdict::Available;
    available.record = {"2099", "https://x/2099", "2099-01-01", {"a", "b"}};
    ApplyUpdateOutcome(gApp, available);
    EXPECT_TRUE(gApp.updateAvailable);
    EXPECT_EQ(gApp.updateAvailableVersion, "2099");
    EXPECT_EQ(gApp.updateAvailableNote.size(), 2u);
    EXPECT_TRUE(gApp.prefsDirty.exchange(false));

    // An ignored manifest changes nothing, not even the dirty mark.
    ApplyUpdateOutcome(gApp, UpdateOutcome{});
    EXPECT_TRUE(gApp.updateAvailable);
    EXPECT_FALSE(gApp.prefsDirty.load());

    // A newer one overwrites in place, including an empty date.
    available.record = {"2100", "", "", {}};
    ApplyUpdateOutcome(gApp, available);
    EXPECT_EQ(gApp.updateAvailableVersion, "2100");
    EXPECT_EQ(gApp.updateAvailableDate, "");
    EXPECT_TRUE(gApp.updateAvailableNote.empty());

    UpdateOutcome none;
    none.verdict = UpdateVerdict::NoUpdate;
    gApp.dismissedUpdateVersion = "2100";
    ApplyUpdateOutcome(gApp, none);
    EXPECT_FALSE(gApp.updateAvailable);
    EXPECT_EQ(gApp.updateAvailableVersion, "");
    EXPECT_EQ(gApp.dismissedUpdateVersion, "2100");
    EXPECT_TRUE(gApp.prefsDirty.exchange(false));
}

TEST_F(UpdateCheckTest, AddressesComeFromTheEndpoint) {
    gApp.updateEndpoint = "https://updates.example.test";
    EXPECT_EQ(UpdateManifestUrl(gApp), "https://updates.example.test/releases/changelog.json");
    EXPECT_EQ(UpdateChangelogPageUrl(gApp), "https://updates.example.test/changelog/");
    InitAppState(gApp);
    EXPECT_EQ(gApp.updateEndpoint, kDefaultUpdateEndpoint);
    EXPECT_EQ(std::string(kDefaultUpdateEndpoint).rfind("https://", 0), 0u);
}

}  // namespace
