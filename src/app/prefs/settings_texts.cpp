/*
 * Supplies the wording, choices and small actions behind the settings controls. The text functions
 * format only what they are passed, while the actions change the application state or start work
 * elsewhere, and none of them saves the preferences itself. The update functions share the found
 * version and the dismissed one: dismissing copies the first into the second, and comparing the
 * two decides whether the notice stays hidden.
 */
#include "app/prefs/settings_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/edit/chain_commands.h"
#include "app/edit/recipe_commands.h"
#include "app/prefs/demo_content.h"
#include "app/prefs/update_check.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "foundation/update_release.h"
#include "project/pref_ranges.h"

const char* const kAutoSaveIntervalLabels[kAutoSaveIntervalCount] = {"1 min",  "2 min",  "5 min",
                                                                     "10 min", "15 min", "30 min"};
const float kAutoSaveIntervalSeconds[kAutoSaveIntervalCount] = {60, 120, 300, 600, 900, 1800};

namespace {

constexpr int kDefaultAutoSaveIndex = 2;  // "5 min"
constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
}  // namespace

std::string ExportHistoryText(const LedgerScanResult& scan) {
    if (!scan.available) return {};
    const double megabytes = scan.totalBytes / kBytesPerMegabyte;
    const char* plural = scan.recordCount == 1 ? "" : "s";
    char text[96];
    // The unit is chosen before rounding: 1536 MB reads "1.5 GB", but 1023.7 MB still reads "1024
    // MB".
    if (megabytes >= 1024.0) {
        std::snprintf(text, sizeof text, "Export history: %d export%s, %.1f GB", scan.recordCount, plural,
                      megabytes / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "Export history: %d export%s, %.0f MB", scan.recordCount, plural, megabytes);
    }
    return text;
}

int AutoSaveIntervalIndex(float seconds) {
    for (int i = 0; i < kAutoSaveIntervalCount; ++i) {
        // The tolerance absorbs small differences in a stored value: 60.5 gives index 0, while 90
        // matches nothing and falls back to index 2.
        if (std::fabs(seconds - kAutoSaveIntervalSeconds[i]) <= 1.0f) return i;
    }
    return kDefaultAutoSaveIndex;
}

void ChooseAutoSaveInterval(AppState& app, int index) {
    if (index < 0 || index >= kAutoSaveIntervalCount) return;
    app.autoSaveInterval = kAutoSaveIntervalSeconds[index];
    // Without the restart, time counted under a longer interval could already exceed the new one.
    app.autoSaveElapsed = 0.0;
}

int ClampVarNormalizeDb(int dbfs) {
    return std::clamp(dbfs, kVarNormalizeDbRange.lo, kVarNormalizeDbRange.hi);
}

void RestoreDemoContent() {
    const bool restored = InstallDemoContent(true);
    // Both folders are scanned even when the install reports failure, so the lists follow whatever
    // is on disk.
    ScanRecipeFolder();
    ScanChainFolder();
    ShowStatusToast(gApp.statusToast, restored ? "Demo content restored" : "Demo content could not be restored", 3.0f,
                    restored ? ToastTone::Success : ToastTone::Failed);
}

bool UpdateDismissed(const AppState& app) {
    // The flag is tested first because two empty versions would also compare equal when no update
    // was found.
    return app.updateAvailable && app.updateAvailableVersion == app.dismissedUpdateVersion;
}

void DismissUpdate(AppState& app) {
    app.dismissedUpdateVersion = app.updateAvailableVersion;
}

std::string ReleasePageUrl(const AppState& app) {
    if (IsHttpsPageAddress(app.updateAvailablePageUrl)) return app.updateAvailablePageUrl;
    return UpdateChangelogPageUrl(app);
}

std::string LastCheckedText(int64_t now, int64_t lastCheck) {
    if (lastCheck <= 0) return {};
    const long long s = now - lastCheck;
    char text[64];
    // A clock set back since the last check makes s negative, which also lands here and reads
    // "just now".
    if (s < 60) {
        std::snprintf(text, sizeof text, "Last checked just now.");
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "Last checked %lld min ago.", s / 60);
    } else if (s < 86400) {
        // Whole units are cut, not rounded: 7199 s reads "1 hr", and 86400 s is the first value to
        // read "1 day".
        std::snprintf(text, sizeof text, "Last checked %lld hr ago.", s / 3600);
    } else {
        const long long days = s / 86400;
        std::snprintf(text, sizeof text, "Last checked %lld day%s ago.", days, days == 1 ? "" : "s");
    }
    return text;
}
