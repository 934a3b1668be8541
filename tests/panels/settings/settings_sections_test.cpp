// The Settings tab's sections after the audio output: each control against the preferences file
// it writes (or, for auto-save, does not write yet), the export history read from a ledger in the
// per-user folder, and the update section's texts and actions.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/prefs/update_check.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/source/render_preferences.h"
#include "foundation/app_version.h"
#include "panels/settings/settings_tab_fixture.h"

namespace {

// Lies below the folder that SetUp puts into APPDATA, so the ledger is a temporary one and not the
// user's own.
std::string LedgerDir(const qvtest::TempDir& folders) { return folders.File("appdata") + "/Quorvane/Prints"; }

// A file of that size whose bytes take no room on disk.
void PutSparseFile(const std::string& path, std::uintmax_t bytes) {
    // The parent folders must exist before the file can be written. The file starts out empty and
    // is then stretched, which gives it the full size for the count without writing that many
    // bytes.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(qvtest::WriteFileBytes(path, ""));
    std::filesystem::resize_file(path, bytes);
}

}  // namespace

TEST_F(SettingsTabTest, WorkflowSwitchesSaveAtOnce) {
    struct Switch {
        const char* label;
        const char* key;
        // A function instead of a pointer, because one of the switches is an atomic outside gApp
        // while the others are plain members.
        std::function<bool()> value;
    };
    const Switch switches[] = {
        {"Follow selection##af", "audioFocusLatched", [] { return gApp.audioFocusLatched; }},
        {"Import Chains as groups##chain", "chainsImportAsGroup", [] { return gApp.chainsImportAsGroup; }},
        {"Source stamp in filenames##ptok", "embedPrintToken", [] { return gApp.embedPrintToken; }},
        {"Extend short sources##extshort", "extendShortSources", [] { return extendShortSources.load(); }},
        {"Check for updates automatically", "updateCheckEnabled", [] { return gApp.updateCheckEnabled; }},
    };
    // The item lookups read the last drawn frame, so something has to be drawn before the first
    // click. Tests that call OpenDevices get these frames from it.
    Frames(2);
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.label);
        // Each switch is compared with its own starting value and clicked twice, so the test does
        // not depend on the defaults and leaves every setting as it was.
        const bool before = s.value();
        ASSERT_TRUE(ClickItem(s.label));
        EXPECT_EQ(s.value(), !before);
        EXPECT_EQ(SavedPref(s.key), before ? "0" : "1");
        ASSERT_TRUE(ClickItem(s.label));
        EXPECT_EQ(SavedPref(s.key), before ? "1" : "0");
    }
    MoveTo(Item("Source stamp in filenames##ptok"));
    EXPECT_EQ(LastSettingsTabFrame().tooltip, "So Revert to Source survives another program rewriting the file");
}

TEST_F(SettingsTabTest, AutoSaveFieldsWaitForTheNextSave) {
    // A value other than zero, so that the reset to 0 after the edit can be seen. It is set again
    // below for the switch.
    gApp.autoSaveElapsed = 42;
    gApp.autoSaveInterval = 420;  // from an older file: shown as "5 min"
    Frames(2);
    EXPECT_TRUE(Enabled("Interval##as"));
    ASSERT_TRUE(ClickItem("Interval##as"));
    ASSERT_TRUE(Shown("10 min"));
    ASSERT_TRUE(ClickItem("10 min"));
    EXPECT_EQ(gApp.autoSaveInterval, 600.0f);
    EXPECT_EQ(gApp.autoSaveElapsed, 0.0);

    gApp.autoSaveElapsed = 42;
    ASSERT_TRUE(ClickItem("Auto-save enabled##as"));
    EXPECT_FALSE(gApp.autoSaveEnabled);
    EXPECT_EQ(gApp.autoSaveElapsed, 0.0);
    EXPECT_FALSE(Enabled("Interval##as"));
    EXPECT_FALSE(Enabled("Backups to keep##as"));
    // Holds only while nothing in this test touches a control that saves at once, since that would
    // create the file.
    EXPECT_FALSE(std::filesystem::exists(PrefsFile())) << "auto-save edits are saved with the next save";
}

TEST_F(SettingsTabTest, VariationSettingsSaveAndTheLevelIsClamped) {
    Frames(2);
    ASSERT_TRUE(Choose("Filename style##var", "UCS-tagged"));
    EXPECT_EQ(gApp.varNameStyle, 1);
    EXPECT_EQ(SavedPref("varNameStyle"), "1");

    // 3000 pixels to the left is far beyond the range, so the value stops at its lower limit of
    // -24 dB.
    DragBy(Item("##vardb"), -3000);
    EXPECT_EQ(gApp.varNormalizeDb, -24);
    EXPECT_EQ(SavedPref("varNormalizeDb"), "-24");

    ASSERT_TRUE(ClickItem("Normalize takes to##var"));
    EXPECT_FALSE(gApp.varNormalize);
    EXPECT_EQ(SavedPref("varNormalize"), "0");
    EXPECT_FALSE(Enabled("##vardb"));
}

TEST_F(SettingsTabTest, ExportHistoryCountsTheLedgerAtMostOnceAMinute) {
    std::vector<std::string> revealed;
    // The callback refers to a local vector, so it must not be called once the test body has
    // ended.
    gApp.revealInExplorer = [&](const std::string& path) { revealed.push_back(path); };
    Frames(2);
    EXPECT_EQ(TextStartingWith("Export history"), "") << "no ledger folder, no line";

    const std::string ledger = LedgerDir(folders_);
    PutSparseFile(ledger + "/records/2026/01/0123456789abcdef0123456789abcdef.json", 1536 * 1024);
    // The empty result of the first frames is kept for a minute, so the new record must not show
    // up yet.
    Frames(3);
    EXPECT_EQ(TextStartingWith("Export history"), "") << "walked again within the minute";
    // One long frame carries the clock past the minute. The usual frame time is then restored, and
    // another frame is drawn before the text is read.
    ui_->SetDeltaTime(61);
    Frames();
    ui_->SetDeltaTime(1.0f / 60);
    Frames();
    // One record of 1.5 MB, shown rounded up to 2 MB.
    EXPECT_EQ(TextStartingWith("Export history"), "Export history: 1 export, 2 MB");

    PutSparseFile(ledger + "/records/2026/02/fedcba9876543210fedcba9876543210.json", 512 * 1024);
    // The records make 1.5 + 0.5 = 2 MB, this file 1533 MB and the next one 1 MB, together 1536 MB
    // or exactly 1.5 GB. The two .tsv files add to the size but not to the number of exports.
    PutSparseFile(ledger + "/index.tsv", (1535ull << 20) - (2ull << 20));
    PutSparseFile(ledger + "/sources.tsv", 1ull << 20);
    ui_->SetDeltaTime(61);
    Frames();
    ui_->SetDeltaTime(1.0f / 60);
    Frames();
    EXPECT_EQ(TextStartingWith("Export history"), "Export history: 2 exports, 1.5 GB");

    ASSERT_TRUE(ClickItem("##history"));
    EXPECT_EQ(revealed, std::vector<std::string>{ledger});
    MoveTo(Item("##history"));
    EXPECT_EQ(LastSettingsTabFrame().tooltip, "Click to show the folder - copy it anywhere to back it up");
}

TEST_F(SettingsTabTest, ViewUpdateOpensOnlyAnHttpsReleasePage) {
    struct Case {
        const char* pageUrl;
        bool opensIt;
    };
    // A page is opened only if its scheme is https, in upper or lower case, a host follows, and
    // the address has no space. The other cases, the empty one included, must lead to the fixed
    // changelog page.
    const Case cases[] = {
        {"https://example.org/releases/2030.1", true},
        {"HTTPS://example.org/r", true},
        {"", false},
        {"http://example.org/releases/2030.1", false},
        {"file:///etc/passwd", false},
        {"/home/user/.bashrc", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://example.org/a b", false},
    };
    std::vector<std::string> opened;
    gApp.openUrl = [&](const std::string& url) { opened.push_back(url); };
    gApp.updateAvailable = true;
    gApp.updateAvailableVersion = "2030.1";
    gApp.updateAvailableNote = {"Faster builds", "New recipes"};
    // Worked out before the loop sets any page address, so the expected fallback does not depend
    // on the case being tried.
    const std::string fixedPage = UpdateChangelogPageUrl(gApp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageUrl);
        gApp.updateAvailablePageUrl = c.pageUrl;
        opened.clear();
        Frames(2);
        ASSERT_TRUE(ClickItem("View update"));
        // Comparing the whole list also shows that one click opens exactly one page, spelled just
        // as it was given.
        EXPECT_EQ(opened, std::vector<std::string>{c.opensIt ? std::string(c.pageUrl) : fixedPage});
    }
    EXPECT_TRUE(HasText("Version 2030.1 is available."));
    EXPECT_TRUE(HasText("  \u2022 New recipes"));
}

TEST_F(SettingsTabTest, ADismissedUpdateStaysHiddenUntilAnotherVersion) {
    gApp.updateAvailable = true;
    gApp.updateAvailableVersion = "2030.1";
    // 7200 seconds back gives the "2 hr ago" checked below.
    gApp.lastUpdateCheck = static_cast<int64_t>(std::time(nullptr)) - 7200;
    Frames(2);
    EXPECT_TRUE(HasText("Last checked 2 hr ago."));
    ASSERT_TRUE(ClickItem("Dismiss"));
    // What is saved is the dismissed version, not a plain yes or no. That is why 2030.2 brings the
    // notice back further down.
    EXPECT_EQ(SavedPref("dismissedUpdateVersion"), "2030.1");
    EXPECT_FALSE(Shown("View update"));
    EXPECT_TRUE(HasText(std::string("You're on ") + AppVersion + " - the latest version."));

    gApp.updateCheckEnabled = false;
    Frames();
    EXPECT_TRUE(HasText("Automatic update checks are off."));
    EXPECT_TRUE(HasText("This app never connects on its own."));

    // Automatic checks are still off here: the switch does not hide an update that is already
    // known.
    gApp.updateAvailableVersion = "2030.2";
    Frames();
    EXPECT_TRUE(HasText("Version 2030.2 is available."));
    EXPECT_TRUE(Shown("View update"));
}

TEST_F(SettingsTabTest, CheckNowGivesWayToTheRunningCheck) {
    Frames(2);
    EXPECT_TRUE(Shown("Check now"));
    gApp.updateCheckRunning.store(true);
    Frames();
    EXPECT_FALSE(Shown("Check now"));
    // The flag was raised by hand, with no check started that would lower it, so the test does
    // that itself.
    gApp.updateCheckRunning.store(false);
}

TEST_F(SettingsTabTest, RestoringTheDemoContentSaysWhetherItCould) {
    Frames(2);
    // No demo folder beside the program: nothing was restored, and the toast must not say it was.
    gApp.exeDir = folders_.File("exe");
    ASSERT_TRUE(ClickItem("Restore Demo Content"));
    EXPECT_EQ(gApp.statusToast.text, "Demo content could not be restored");

    // Empty folders are enough for the restore to count as done; no content is needed in them.
    for (const char* name : {"Recipes", "Chains", "Projects", "Libraries"}) {
        std::filesystem::create_directories(folders_.File("exe") + "/DemoContent/" + name);
    }
    Frames();
    ASSERT_TRUE(ClickItem("Restore Demo Content"));
    EXPECT_EQ(gApp.statusToast.text, "Demo content restored");
    // The target lies under USERPROFILE, which SetUp points at a temporary folder.
    EXPECT_TRUE(std::filesystem::is_directory(folders_.File("profile") + "/Documents/Quorvane/Recipes"));
}
