/*
 * Fetches a release manifest on a detached thread and passes the verdict to the UI thread through
 * one process-wide mailbox. Starting a check claims updateCheckRunning, counts the thread in the
 * mailbox and copies what the request needs; the thread evaluates the response and publishes under
 * the mailbox mutex. Nothing reaches the update record until TakeUpdateCheckResult empties the
 * mailbox. At exit the count tells the shut-down what to wait for, and closed cuts off a thread
 * that is too slow.
 */
#include "app/prefs/update_check.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/app_version.h"

const char PlatformName[] = "linux";

namespace {

// Longer than the client's connect and receive time-outs together.
constexpr auto kExitWaitLimit = std::chrono::seconds(20);

struct UpdateMailbox {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;                       // threads that have not finished
    bool closed = false;                   // shut-down gave up waiting: publish nothing more
    std::optional<int64_t> lastCheck;
    std::optional<UpdateOutcome> outcome;  // only usable manifests reach here
};

// Never destroyed: a thread that outlives the wait at exit must still find it.
UpdateMailbox& Mailbox() {
    static UpdateMailbox* mailbox = new UpdateMailbox;
    return *mailbox;
}

int64_t WallClockSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

std::string UpdateManifestUrl(const AppState& app) {
    return app.updateEndpoint + "/releases/changelog.json";
}

std::string UpdateChangelogPageUrl(const AppState& app) {
    return app.updateEndpoint + "/changelog/";
}

bool IsUpdateCheckDue(const AppState& app, int64_t now) {
    if (!app.updateCheckEnabled) return false;
    if (app.lastUpdateCheck > now) return false;
    // now - last without overflow: a stored time far in the past is simply due.
    int64_t elapsed = 0;
    // A last check after now has already returned, so only a far negative one overflows: now =
    // 1000 minus the smallest int64_t exceeds the range.
    if (__builtin_sub_overflow(now, app.lastUpdateCheck, &elapsed)) return true;
    // 86399 elapsed seconds are not due, 86400 are.
    return elapsed > kUpdateCheckInterval - 1;
}

bool StartUpdateCheckWhenDue(AppState& app) {
    if (!IsUpdateCheckDue(app, WallClockSeconds())) return false;
    return StartUpdateCheckAsync(app);
}

bool StartUpdateCheckAsync(AppState& app) {
    bool expected = false;
    // Test and set in one step, so two callers cannot both start a thread. The failing paths below
    // must clear the flag again, or no later check could start.
    if (!app.updateCheckRunning.compare_exchange_strong(expected, true)) return false;
    if (!app.httpGet) {
        app.updateCheckRunning.store(false, std::memory_order_release);
        return false;
    }
    UpdateMailbox& mailbox = Mailbox();
    {
        std::lock_guard lock(mailbox.mutex);
        // Counted before the thread exists, so a wait at exit cannot miss it.
        ++mailbox.running;
    }
    // The hook and the URL are copied here, on the UI thread, so the thread reads nothing of ours.
    std::function<HttpResponse(const std::string&)> httpGet = app.httpGet;
    std::string url = UpdateManifestUrl(app);
    try {
        // app is captured by reference; the thread uses it only to clear the running flag, and not
        // once the mailbox is closed.
        std::thread([&app, httpGet = std::move(httpGet), url = std::move(url)] { CheckForUpdates(app, httpGet, url); })
            .detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(mailbox.mutex);
        --mailbox.running;
        app.updateCheckRunning.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CheckForUpdates(AppState& app, const std::function<HttpResponse(const std::string&)>& httpGet,
                     const std::string& url) {
    std::optional<UpdateOutcome> outcome;
    try {
        const HttpResponse response = httpGet(url);
        if (response.status >= 200 && response.status <= 299 && response.error.empty() && !response.body.empty()) {
            UpdateOutcome evaluated = EvaluateUpdateManifest(response.body, AppVersion, PlatformName);
            // An ignored manifest leaves outcome empty, so an earlier result still waiting in the
            // mailbox survives.
            if (evaluated.verdict != UpdateVerdict::Ignored) outcome = std::move(evaluated);
        }
    } catch (...) {
        // Out of memory or a failing hook: the check simply found nothing.
    }
    // Taken for a failed request too, so a failure also puts off the next due check by a full
    // interval.
    const int64_t now = WallClockSeconds();
    UpdateMailbox& mailbox = Mailbox();
    std::lock_guard lock(mailbox.mutex);
    // After closing, app may be gone, so even its running flag is left alone.
    if (!mailbox.closed) {
        mailbox.lastCheck = now;
        if (outcome) mailbox.outcome = std::move(outcome);
        app.updateCheckRunning.store(false, std::memory_order_release);
    }
    --mailbox.running;
    mailbox.finished.notify_all();
}

void ApplyUpdateOutcome(AppState& app, const UpdateOutcome& outcome) {
    switch (outcome.verdict) {
        case UpdateVerdict::Ignored:
            return;
        case UpdateVerdict::NoUpdate:
            if (app.updateAvailable) {
                app.updateAvailableVersion.clear();
                app.updateAvailablePageUrl.clear();
                app.updateAvailableDate.clear();
                app.updateAvailableNote.clear();
                app.updateAvailable = false;
            }
            break;
        case UpdateVerdict::Available:
            app.updateAvailableVersion = outcome.record.version;
            app.updateAvailablePageUrl = outcome.record.pageUrl;
            app.updateAvailableDate = outcome.record.date;
            app.updateAvailableNote = outcome.record.notes;
            app.updateAvailable = true;
            break;
    }
    // NoUpdate gets here even when no release was known.
    app.prefsDirty.store(true, std::memory_order_release);
}

void TakeUpdateCheckResult(AppState& app) {
    UpdateMailbox& mailbox = Mailbox();
    std::optional<int64_t> lastCheck;
    std::optional<UpdateOutcome> outcome;
    {
        // The lock covers only the exchange; emptying both slots makes each result apply once.
        std::lock_guard lock(mailbox.mutex);
        lastCheck = std::exchange(mailbox.lastCheck, std::nullopt);
        outcome = std::exchange(mailbox.outcome, std::nullopt);
    }
    if (lastCheck) app.lastUpdateCheck = *lastCheck;
    if (outcome) ApplyUpdateOutcome(app, *outcome);
}

void FinishUpdateCheckBeforeExit() {
    UpdateMailbox& mailbox = Mailbox();
    std::unique_lock lock(mailbox.mutex);
    // The condition is tested before waiting, so this returns at once when no thread runs. After a
    // time-out the mutex is held again, so closed is set before a late thread can publish.
    if (!mailbox.finished.wait_for(lock, kExitWaitLimit, [&] { return mailbox.running == 0; })) {
        mailbox.closed = true;
    }
}
