// The HTTP client against a server on 127.0.0.1, and the whole update check through it: newer, same,
// malformed, oversized, slow and missing manifests.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/prefs/update_check.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "local_http_server.h"

namespace {

using namespace std::chrono_literals;

// The checker appends this to updateEndpoint, so canned manifests have to be registered under
// exactly this path.
constexpr const char* kManifestPath = "/releases/changelog.json";

// The version appears twice, as the release's version and as the end of its linux URL, so a test
// can tell which release the page address came from. Inside the raw strings \" stays a JSON
// escape, and the first note parses to: Faster "export".
std::string ManifestWith(const std::string& version) {
    return R"({"schemaVersion": 1, "changelogUrl": "https://example.test/log", "releases": [)"
           R"({"version": ")" + version + R"(", "date": "2027-01-02", "notes": ["Faster \"export\"", "Fixes"],)"
           R"( "files": {"linux": {"url": "https://example.test/)" + version + R"("}}}]})";
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy from the environment must not take requests for the local server.
        setenv("no_proxy", "127.0.0.1", 1);
        ASSERT_TRUE(server_.Running());
        InitAppState(gApp);
        // The hook and endpoint are set after InitAppState, so that its initialisation cannot
        // replace them.
        gApp.httpGet = HttpGet;
        gApp.updateEndpoint = server_.Origin();
    }
    // gApp outlives the fixture, so it is initialised afresh before server_ goes away.
    void TearDown() override { InitAppState(gApp); }

    // Runs one check to its end and applies it as the main loop does.
    void RunCheck() {
        ASSERT_TRUE(StartUpdateCheckAsync(gApp));
        const auto limit = std::chrono::steady_clock::now() + 60s;
        // The acquire load matters because the result is read right after the loop: once it sees
        // the value of a release store, the writes made before that store are visible too.
        while (gApp.updateCheckRunning.load(std::memory_order_acquire)) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the check never finished";
            std::this_thread::sleep_for(5ms);
        }
        TakeUpdateCheckResult(gApp);
    }

    qvtest::LocalHttpServer server_;
};

TEST_F(HttpClientTest, GetsTheBodyAndStatusWithOurUserAgent) {
    // The server looks up the whole request target, so the query string is part of the key.
    server_.Answer("/a/b?x=1", {200, "hello", false});
    const HttpResponse ok = HttpGet(server_.Origin() + "/a/b?x=1");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hello");
    EXPECT_EQ(ok.error, "");
    // The server logs the request line and then the User-Agent line, so matching both as one piece
    // ties them to the same request.
    EXPECT_NE(server_.Requests().find("GET /a/b?x=1 HTTP/1.1\nUser-Agent: Quorvane/1.0\n"), std::string::npos)
        << server_.Requests();

    // A 404 is still a completed transfer: the status and body come through and the error stays
    // empty.
    const HttpResponse missing = HttpGet(server_.Origin() + "/nothing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
    EXPECT_EQ(missing.error, "");
}

// Besides wrong schemes and text that is no address, three entries are refused for length: a path
// of 1025 characters, a host of 256, and a query of 256 after its question mark.
TEST_F(HttpClientTest, RefusesWhatIsNotAnHttpAddress) {
    const std::string tooLong = server_.Origin() + "/" + std::string(1024, 'a');
    for (const std::string& url : {std::string("ftp://127.0.0.1/x"), std::string("file:///etc/passwd"),
                                   std::string("not a url"), std::string(""), tooLong,
                                   "http://" + std::string(256, 'h') + "/", server_.Origin() + "/?" + std::string(256, 'q')}) {
        const HttpResponse response = HttpGet(url);
        EXPECT_EQ(response.error, "Bad URL") << url.substr(0, 80);
        EXPECT_EQ(response.status, 0);
    }
    // An empty log shows that no refused address led to a request.
    EXPECT_EQ(server_.Requests(), "");
}

TEST_F(HttpClientTest, OversizedSlowAndUnreachableAnswersFail) {
    // One byte over the limit fails and exactly the limit passes, which pins the boundary as
    // inclusive. A body that is too large is dropped whole, not cut short.
    server_.Answer("/big", {200, std::string(kHttpBodyLimit + 1, 'x'), false});
    const HttpResponse big = HttpGet(server_.Origin() + "/big");
    EXPECT_EQ(big.error, "Response too large");
    EXPECT_TRUE(big.body.empty());

    server_.Answer("/exact", {200, std::string(kHttpBodyLimit, 'x'), false});
    EXPECT_EQ(HttpGet(server_.Origin() + "/exact").body.size(), kHttpBodyLimit);

    // The stalling server announces the full length, sends half and goes quiet, so the transfer
    // can start but cannot complete.
    server_.Answer("/slow", {200, ManifestWith("2099"), true});
    const HttpResponse slow = HttpRequest(server_.Origin() + "/slow", 5000, 300);
    EXPECT_EQ(slow.error, "Request timed out");

    // A port nobody listens on: a connection error with the transfer library's code.
    std::string origin;
    {
        // Leaving this block destroys the server and closes its port, which yields a port number
        // that was free a moment ago.
        qvtest::LocalHttpServer gone;
        origin = gone.Origin();
    }
    const HttpResponse refused = HttpGet(origin + "/x");
    EXPECT_EQ(refused.status, 0);
    // rfind with position 0 tests for a prefix; the code that follows it is not pinned.
    EXPECT_EQ(refused.error.rfind("WinHTTP error ", 0), 0u) << refused.error;
}

TEST_F(HttpClientTest, UpdateCheckFindsANewerReleaseAndForgetsItWhenItIsGone) {
    server_.Answer(kManifestPath, {200, ManifestWith("2099.1"), false});
    // Taken before the check, so the comparison also holds when both fall in the same second.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    RunCheck();
    EXPECT_GE(gApp.lastUpdateCheck, before);
    EXPECT_TRUE(gApp.updateAvailable);
    EXPECT_EQ(gApp.updateAvailableVersion, "2099.1");
    EXPECT_EQ(gApp.updateAvailablePageUrl, "https://example.test/2099.1");
    EXPECT_EQ(gApp.updateAvailableDate, "2027-01-02");
    EXPECT_EQ(gApp.updateAvailableNote, (std::vector<std::string>{"Faster \"export\"", "Fixes"}));
    // exchange both reads and clears the flag, so the second check has to set it again for the
    // last expectation to pass.
    EXPECT_TRUE(gApp.prefsDirty.exchange(false));
    EXPECT_NE(server_.Requests().find("GET /releases/changelog.json HTTP/1.1"), std::string::npos);

    // The same version as ours: the notice goes.
    server_.Answer(kManifestPath, {200, ManifestWith(AppVersion), false});
    RunCheck();
    EXPECT_FALSE(gApp.updateAvailable);
    EXPECT_EQ(gApp.updateAvailableVersion, "");
    EXPECT_TRUE(gApp.updateAvailableNote.empty());
    EXPECT_TRUE(gApp.prefsDirty.exchange(false));
}

TEST_F(HttpClientTest, FailedChecksAreSilentButStillCountAsChecks) {
    server_.Answer(kManifestPath, {200, ManifestWith("2099.1"), false});
    RunCheck();
    ASSERT_TRUE(gApp.updateAvailable);
    // Clears the mark left by the successful check; otherwise each round below would find it set.
    gApp.prefsDirty.store(false);

    struct Case {
        const char* name;
        qvtest::CannedAnswer answer;
    };
    // Apart from the malformed and empty rows, each answer contains a valid manifest for 2100.
    // Ignoring the status or the size limit would therefore show up as a changed version. The
    // leading spaces in the oversized row are legal JSON.
    const Case cases[] = {
        {"malformed", {200, R"({"schemaVersion": 1, "releases": [},)", false}},
        {"empty", {200, "", false}},
        {"oversized", {200, std::string(kHttpBodyLimit + 10, ' ') + ManifestWith("2100"), false}},
        {"missing", {404, ManifestWith("2100"), false}},
        {"server error", {500, ManifestWith("2100"), false}},
    };
    for (const Case& c : cases) {
        server_.Answer(kManifestPath, c.answer);
        // Back to 0, so that a positive time proves this round was counted.
        gApp.lastUpdateCheck = 0;
        testing::internal::CaptureStderr();
        RunCheck();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_GT(gApp.lastUpdateCheck, 0) << c.name;
        EXPECT_TRUE(gApp.updateAvailable) << c.name;
        EXPECT_EQ(gApp.updateAvailableVersion, "2099.1") << c.name;
        EXPECT_FALSE(gApp.prefsDirty.load()) << c.name;
    }
}

}  // namespace
