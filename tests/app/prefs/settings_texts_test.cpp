// The texts and choices of the Settings tab's later sections.

#include <gtest/gtest.h>

#include <string>

#include "app/prefs/settings_texts.h"
#include "app/prefs/update_check.h"
#include "app/state/app_state.h"

// Sizes are rounded to whole megabytes, so 1.5 MB reads as 2 MB, and from 1024 MB on they are
// given in gigabytes with one decimal. Exactly one record takes the singular.
TEST(SettingsTexts, ExportHistoryLine) {
    struct Case {
        int records;
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {1, 1536 * 1024, "Export history: 1 export, 2 MB"},
        {0, 0, "Export history: 0 exports, 0 MB"},
        {2, 1023ull << 20, "Export history: 2 exports, 1023 MB"},
        {7, 1024ull << 20, "Export history: 7 exports, 1.0 GB"},
        {12, 1536ull << 20, "Export history: 12 exports, 1.5 GB"},
    };
    for (const Case& c : cases) {
        LedgerScanResult scan;
        scan.available = true;
        scan.recordCount = c.records;
        scan.totalBytes = c.bytes;
        EXPECT_EQ(ExportHistoryText(scan), c.text);
    }
    // available keeps its default here, and the three records must not bring the line back.
    LedgerScanResult none;
    none.recordCount = 3;
    EXPECT_EQ(ExportHistoryText(none), "") << "no ledger folder hides the line";
}

// Each unit drops its remainder: 86399 seconds are 23 hours, and 90000 are 1 day. A check time in
// the future, here 500 seconds ahead, reads as just now.
TEST(SettingsTexts, LastCheckedLine) {
    const int64_t now = 2'000'000'000;
    struct Case {
        int64_t ago;
        const char* text;
    };
    const Case cases[] = {
        {0, "Last checked just now."},       {59, "Last checked just now."},
        {60, "Last checked 1 min ago."},     {3599, "Last checked 59 min ago."},
        {7200, "Last checked 2 hr ago."},    {86399, "Last checked 23 hr ago."},
        {90000, "Last checked 1 day ago."},  {3 * 86400 + 5, "Last checked 3 days ago."},
        {-500, "Last checked just now."},
    };
    for (const Case& c : cases) EXPECT_EQ(LastCheckedText(now, now - c.ago), c.text) << c.ago;
    EXPECT_EQ(LastCheckedText(now, 0), "") << "never checked";
}

TEST(SettingsTexts, AutoSaveIntervalChoice) {
    // The saved seconds need not match a choice exactly: 299 still gives index 2 and 901 gives 4.
    // Values near no choice, such as 420 or 1802, fall back to index 2.
    const std::pair<float, int> cases[] = {{60, 0}, {120.5f, 1}, {299, 2}, {600, 3}, {901, 4}, {1800, 5},
                                           {420, 2}, {30, 2},     {3600, 2}, {1802, 2}};
    for (const auto& [seconds, index] : cases) EXPECT_EQ(AutoSaveIntervalIndex(seconds), index) << seconds;
    AppState app;
    app.autoSaveElapsed = 50;
    // A valid choice sets the interval and restarts the elapsed time.
    ChooseAutoSaveInterval(app, 5);
    EXPECT_EQ(app.autoSaveInterval, 1800.0f);
    EXPECT_EQ(app.autoSaveElapsed, 0.0);
    app.autoSaveElapsed = 50;
    // Index 6 is past the last choice, so neither the interval nor the elapsed time changes.
    ChooseAutoSaveInterval(app, 6);
    EXPECT_EQ(app.autoSaveInterval, 1800.0f);
    EXPECT_EQ(app.autoSaveElapsed, 50.0);
}

// The level is held between -24 and 0.
TEST(SettingsTexts, VariationLevelIsClamped) {
    const std::pair<int, int> cases[] = {{-30, -24}, {-24, -24}, {-1, -1}, {0, 0}, {3, 0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(ClampVarNormalizeDb(in), out) << in;
}

TEST(SettingsTexts, ReleasePageIsHttpsOrTheFixedPage) {
    AppState app;
    const std::string fixedPage = UpdateChangelogPageUrl(app);
    ASSERT_EQ(fixedPage.rfind("https://", 0), 0u);
    // The scheme may be in any letter case, but both slashes and a host are required, and a space
    // or line break anywhere rejects the address. A rejected one gives the fixed page.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/r/1", true}, {"HtTpS://example.org", true},  {"", false},
        {"http://example.org", false},     {"file:///etc/passwd", false},  {"ftp://example.org", false},
        {"https:/example.org", false},     {"https://exa mple.org", false}, {"https://example.org/\n", false},
        {" https://example.org", false},   {"https:///tmp/x", false},
    };
    for (const auto& [url, kept] : cases) {
        app.updateAvailablePageUrl = url;
        EXPECT_EQ(ReleasePageUrl(app), kept ? std::string(url) : fixedPage) << url;
    }
}

TEST(SettingsTexts, DismissingHidesOnlyThatVersion) {
    AppState app;
    app.updateAvailable = true;
    app.updateAvailableVersion = "2030.1";
    EXPECT_FALSE(UpdateDismissed(app));
    DismissUpdate(app);
    EXPECT_EQ(app.dismissedUpdateVersion, "2030.1");
    EXPECT_TRUE(UpdateDismissed(app));
    // The dismissal is tied to the version text, so a different version shows again.
    app.updateAvailableVersion = "2030.2";
    EXPECT_FALSE(UpdateDismissed(app));
    // The version matches the dismissed one again, but without an available update nothing counts
    // as dismissed.
    app.updateAvailable = false;
    app.updateAvailableVersion = "2030.1";
    EXPECT_FALSE(UpdateDismissed(app));
}
