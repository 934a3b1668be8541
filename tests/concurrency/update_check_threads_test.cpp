// The update check thread meets the UI thread only through the mailbox and the running flag: the UI
// reads and applies while the check runs, and shut-down waits for a running check.
#include "app/prefs/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/state/app_state.h"
#include "app/state/globals.h"

namespace {

using namespace std::chrono_literals;

const char* const kNewer =
    R"({"schemaVersion": 1, "releases": [{"version": "2099", "files": {"linux": {"url": "https://x"}}}]})";

TEST(UpdateCheckThreads, ResultIsHandedOverWhileTheUiKeepsReading) {
    InitAppState(gApp);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> requested{false};
    gApp.httpGet = [released, &requested](const std::string& url) {
        requested.store(true);
        released.wait();
        HttpResponse response;
        response.status = 200;
        response.body = kNewer;
        EXPECT_EQ(url, "https://updates.example.test/releases/changelog.json");
        return response;
    };
    gApp.updateEndpoint = "https://updates.example.test";
    ASSERT_TRUE(StartUpdateCheckAsync(gApp));
    EXPECT_FALSE(StartUpdateCheckAsync(gApp));  // one at a time
    while (!requested.load()) std::this_thread::yield();

    // The UI thread goes on with its frames: it reads and even writes the update fields.
    for (int frame = 0; frame < 200; ++frame) {
        TakeUpdateCheckResult(gApp);
        gApp.updateAvailableVersion = gApp.updateAvailable ? gApp.updateAvailableVersion : "";
        if (frame == 100) release.set_value();
    }
    while (gApp.updateCheckRunning.load(std::memory_order_acquire)) std::this_thread::yield();
    TakeUpdateCheckResult(gApp);
    EXPECT_TRUE(gApp.updateAvailable);
    EXPECT_EQ(gApp.updateAvailableVersion, "2099");
    EXPECT_GT(gApp.lastUpdateCheck, 0);
    EXPECT_TRUE(gApp.prefsDirty.exchange(false));
    FinishUpdateCheckBeforeExit();
    InitAppState(gApp);
}

TEST(UpdateCheckThreads, ShutDownWaitsForTheRunningCheck) {
    InitAppState(gApp);
    std::atomic<bool> finished{false};
    std::atomic<bool> requested{false};
    gApp.httpGet = [&](const std::string&) {
        requested.store(true);
        std::this_thread::sleep_for(200ms);  // a request in flight
        finished.store(true);
        return HttpResponse{};
    };
    ASSERT_TRUE(StartUpdateCheckAsync(gApp));
    while (!requested.load()) std::this_thread::yield();
    FinishUpdateCheckBeforeExit();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(gApp.updateCheckRunning.load());
    TakeUpdateCheckResult(gApp);
    EXPECT_GT(gApp.lastUpdateCheck, 0);  // a failed check still counts
    EXPECT_FALSE(gApp.updateAvailable);
    EXPECT_FALSE(gApp.prefsDirty.load());
    InitAppState(gApp);
}

}  // namespace
