#pragma once
// The update check: one GET of the release manifest on a detached thread, at most one at a time.
//
// Hand-over: the thread never writes the application state. It publishes what it found (the time of
// the check and, when the manifest was usable, its verdict) into a mailbox under a mutex, then clears
// updateCheckRunning. The UI thread takes the mailbox once per pass of the main loop, before the
// preferences save, and applies it; a later check's failure never erases an earlier check's pending
// result. At exit, FinishUpdateCheckBeforeExit waits for a running check to finish (the HTTP client
// is asked to abort first), so the process never ends while the thread writes shared state.

#include <cstdint>
#include <string>

#include "app/state/app_state.h"
#include "foundation/update_release.h"

// The key of this program's platform in a release's "files".
extern const char PlatformName[];

// A check is due at least this many seconds after the last one.
constexpr int64_t kUpdateCheckInterval = 86400;

// "<endpoint>/releases/changelog.json" and "<endpoint>/changelog/".
std::string UpdateManifestUrl(const AppState& app);
std::string UpdateChangelogPageUrl(const AppState& app);

// Enabled, and at least a day since the last check (a last check in the future is not due).
bool IsUpdateCheckDue(const AppState& app, int64_t now);

// The first frame's start: starts a check when one is due. True when a check was started.
bool StartUpdateCheckWhenDue(AppState& app);

// Starts a check unless one runs or the httpGet hook is missing. True when a thread was started.
bool StartUpdateCheckAsync(AppState& app);

// The thread's body: one request, then the verdict into the mailbox.
void CheckForUpdates(AppState& app, const std::function<HttpResponse(const std::string&)>& httpGet,
                     const std::string& url);

// UI thread: applies a finished check to the state; sets prefsDirty when the update record changed.
void TakeUpdateCheckResult(AppState& app);

// Applies a verdict: a newer release fills the record and sets updateAvailable; "no update" forgets a
// known one; both set prefsDirty. An ignored manifest changes nothing.
void ApplyUpdateOutcome(AppState& app, const UpdateOutcome& outcome);

// Shut-down: waits (bounded) for a running check. A check still running after the wait publishes
// nothing.
void FinishUpdateCheckBeforeExit();
