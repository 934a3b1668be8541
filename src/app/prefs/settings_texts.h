#pragma once
// The window-free half of the Settings tab's later sections: the export-history line, the
// auto-save interval choice, the variation loudness range, the demo content restore and the texts
// and actions of the update section. UI thread.

#include <cstdint>
#include <string>

#include "app/state/app_state.h"
#include "provenance/ledger/ledger_scan.h"

// "Export history: %d export%s, %.0f MB", or "%.1f GB" from 1024 MB on; empty when the scan found
// no ledger folder.
std::string ExportHistoryText(const LedgerScanResult& scan);

// The ledger is walked at most this often while the tab is shown.
constexpr double kExportHistoryScanSeconds = 60.0;

constexpr int kAutoSaveIntervalCount = 6;
// "1 min" .. "30 min" and their seconds.
extern const char* const kAutoSaveIntervalLabels[kAutoSaveIntervalCount];
extern const float kAutoSaveIntervalSeconds[kAutoSaveIntervalCount];
// The first interval within 1 s of seconds, else the one of "5 min".
int AutoSaveIntervalIndex(float seconds);
// Takes interval index (ignored out of range) and restarts the auto-save count.
void ChooseAutoSaveInterval(AppState& app, int index);

// The variation loudness target clamped to -24 .. 0 dBFS.
int ClampVarNormalizeDb(int dbfs);

// Installs the demo content again without replacing the user's files, rescans the recipe and
// chain folders and says so in the status toast.
void RestoreDemoContent();

// An update was found and its version is the one the user dismissed.
bool UpdateDismissed(const AppState& app);
// Hides the found update until another version is found.
void DismissUpdate(AppState& app);
// The page "View update" opens: the release's page when it is an https address, else the fixed
// change-log page. The address comes from the downloaded manifest and could name a local file or
// another scheme.
std::string ReleasePageUrl(const AppState& app);
// "Last checked just now.", "... %lld min ago.", "... %lld hr ago." or "... %lld day%s ago."; empty
// when no check was made.
std::string LastCheckedText(int64_t now, int64_t lastCheck);
