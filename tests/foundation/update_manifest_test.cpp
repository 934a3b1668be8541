/*
 * Tests the way from the text of an update manifest to a decision. ParseUpdateManifest turns the
 * body into a tree of values, CompareVersions orders dotted versions, and EvaluateUpdateManifest
 * picks a release for one platform and returns a verdict with its record. The parser cases fix
 * what is accepted, how deep nesting may go and that nothing beyond the given view is read. The
 * evaluation cases build their bodies with Manifest and Release and also compare the exact
 * messages on standard error.
 */
#include "foundation/update_manifest.h"
#include "foundation/update_release.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(UpdateManifestParser, AcceptsStrictJsonAndRefusesEverythingElse) {
    struct Case {
        std::string body;
        bool ok;
    };
    // The parser reads one value of any type and stops, so what follows it does not matter. A body
    // must hold a value, though: empty or blank text fails.
    const std::vector<Case> cases = {
        {"{}", true},
        {"  \r\n\t{\"a\": [1, 2.5e3, -0.5, true, false, null, \"x\"]}", true},
        {"{\"a\": 1} trailing text is ignored", true},
        {"[]", true},
        {"\"top level string\"", true},
        {"truex", true},                 // no delimiter is needed after a literal
        {"{\"a\": 1,}", false},          // trailing comma
        {"[1, 2,]", false},
        {"{a: 1}", false},               // unquoted key
        {"{\"a\" 1}", false},            // missing colon
        {"{\"a\": 1", false},            // cut off
        {"\"open string", false},
        {"\"bad \\u12G4\"", false},
        {"\"short \\u12", false},
        {"tru", false},
        {"", false},
        {"   ", false},
        {"-", false},
        {"{\"a\": }", false},
        {"// comment\n{}", false},
    };
    for (const Case& c : cases) {
        // A new value for each case keeps the remains of one parse out of the next.
        UpdateManifestValue value;
        EXPECT_EQ(ParseUpdateManifest(c.body, value), c.ok) << c.body;
    }
}

TEST(UpdateManifestParser, NestingStopsAt32Levels) {
    // The top-level value counts as level 2 (depth starts at 1), so 31 arrays are the most.
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    UpdateManifestValue value;
    // The limit is tested from both sides: 31 arrays end at level 32, and one more would need
    // level 33.
    EXPECT_TRUE(ParseUpdateManifest(nested(31), value));
    EXPECT_FALSE(ParseUpdateManifest(nested(32), value));
    EXPECT_FALSE(ParseUpdateManifest(nested(100000), value));  // no stack exhaustion either
}

TEST(UpdateManifestParser, StringEscapes) {
    struct Case {
        std::string body;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "??"},   // surrogates become '?'
        {R"("\q")", "q"},               // any other escaped character stands for itself
        {"\"raw\x01\ttab\"", "raw\x01\ttab"},
    };
    for (const Case& c : cases) {
        UpdateManifestValue value;
        ASSERT_TRUE(ParseUpdateManifest(c.body, value)) << c.body;
        EXPECT_EQ(value.type, JsonType::String);
        EXPECT_EQ(value.text, c.text) << c.body;
    }
}

TEST(UpdateManifestParser, NeverReadsPastTheEndOfTheBody) {
    // Each body is a prefix of a longer buffer whose remainder would complete it.
    const std::string full = "{\"a\": 12345, \"b\": true, \"c\": \"\\u0041\"}";
    // The loop stops one short of the full text, so every prefix lacks at least the closing brace
    // and must fail.
    for (std::size_t length = 0; length < full.size(); ++length) {
        UpdateManifestValue value;
        EXPECT_FALSE(ParseUpdateManifest(std::string_view(full.data(), length), value)) << length;
    }
    // A number at the very end is converted from the body's bytes only.
    const std::string digits = "12345";
    UpdateManifestValue value;
    // The view covers "12" while the memory goes on with "345". A conversion that ran on until a
    // non-digit would give 12345.
    ASSERT_TRUE(ParseUpdateManifest(std::string_view(digits.data(), 2), value));
    EXPECT_EQ(value.number, 12);
}

TEST(UpdateManifestParser, MembersKeepDocumentOrderAndTheFirstDuplicateWins) {
    UpdateManifestValue value;
    ASSERT_TRUE(ParseUpdateManifest(R"({"b": 1, "a": 2, "b": 3})", value));
    // Later lines index members, so a wrong count must end the test here. Both members named "b"
    // stay in the list; only the lookup prefers the first.
    ASSERT_EQ(value.members.size(), 3u);
    EXPECT_EQ(value.members[0].key, "b");
    EXPECT_EQ(value.FindMember("b")->number, 1);
    // A missing key gives a null pointer, and so does asking a value that is not an object, so
    // callers must check before they read through the result.
    EXPECT_EQ(value.FindMember("c"), nullptr);
    EXPECT_EQ(value.members[1].value.FindMember("a"), nullptr);  // not an object
}

TEST(CompareVersions, ComparesDottedComponents) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // Components are compared as numbers from left to right, so "2026.10" is above "2026.9", and
    // missing ones count as 0. Other characters enter the sum as their distance from '0'. In the
    // last case '-' would take 3 off the maximum if a saturated component could still change.
    const std::vector<Case> cases = {
        {"2026.9", "2026.9", 0},
        {"2026.9", "2026.9.0", 0},
        {"1.2", "1.2.0.0", 0},
        {"", "", 0},
        {"", "0", 0},
        {"2026.10", "2026.9", 1},
        {"2027", "2026.9", 1},
        {"2026.9", "2026.9.1", -1},
        {"1.a", "1.9", 1},                 // 'a' counts as 'a' - '0' = 49
        {"1.-", "1.0", -1},                // '-' counts as -3
        {"99999999999999999999999", "9223372036854775807", 0},  // saturates at the 64-bit maximum
        {"99999999999999999999999", "9223372036854775806", 1},
        {"99999999999999999999999.1", "99999999999999999999999.2", -1},  // later components still count
        {"9223372036854775807-", "9223372036854775807", 0},  // saturation is sticky
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, and equal versions must stay equal both ways.
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
}

// The arguments are spliced in as raw JSON: extra must end with its own comma, and several
// releases must be joined with commas by the caller. An empty extra gives a manifest without a
// change log address.
std::string Manifest(const std::string& releases, const std::string& extra = R"("changelogUrl": "https://x/log",)") {
    return "{\"schemaVersion\": 1, " + extra + " \"releases\": [" + releases + "]}";
}

// The release has an entry for "linux" alone. rest follows the closed "files" object, so it must
// begin with a comma.
std::string Release(const std::string& version, const std::string& platformEntry = R"({"url": "https://x/dl"})",
                    const std::string& rest = "") {
    return "{\"version\": \"" + version + "\", \"files\": {\"linux\": " + platformEntry + "}" + rest + "}";
}

TEST(EvaluateUpdateManifest, ChoosesTheNewestReleaseForThisPlatform) {
    // 2099 is the highest version but has files for Windows only, so it is passed over. 2026.11
    // beats 2026.10 and equals 2026.11.0.
    const std::string body = Manifest(Release("2026.10", R"({"url": "https://x/10"})", R"(, "date": "2026-10-01", "notes": ["one", 7, "two\ud83d"])") + "," +
                                      Release("2026.11", R"({"url": "https://x/11"})") + "," +
                                      R"({"version": "2099", "files": {"windows": {"url": "w"}}})" + "," +
                                      Release("2026.11.0", R"({"url": "https://x/tie"})"));
    const UpdateOutcome outcome = EvaluateUpdateManifest(body, "2026.9", "linux");
    ASSERT_EQ(outcome.verdict, UpdateVerdict::Available);
    EXPECT_EQ(outcome.record.version, "2026.11");
    EXPECT_EQ(outcome.record.pageUrl, "https://x/11");  // a tie keeps the earlier release
    // The chosen release has no date, and the one given by 2026.10 must not leak into the record.
    EXPECT_EQ(outcome.record.date, "");

    // With 2026.10 alone its own fields reach the record. The number among the notes is dropped,
    // and the lone surrogate becomes '?'.
    const UpdateOutcome first = EvaluateUpdateManifest(Manifest(Release("2026.10", R"({"url": "https://x/10"})",
                                                                        R"(, "date": "2026-10-01", "notes": ["one", 7, "two\ud83d"])")),
                                                       "2026.9", "linux");
    ASSERT_EQ(first.verdict, UpdateVerdict::Available);
    EXPECT_EQ(first.record.date, "2026-10-01");
    EXPECT_EQ(first.record.notes, (std::vector<std::string>{"one", "two?"}));
}

TEST(EvaluateUpdateManifest, PageUrlFallsBackToTheChangeLog) {
    // The address is taken from the platform entry, then from the change log. An empty "url"
    // counts as none, and having neither still leaves the update available.
    const UpdateOutcome noUrl = EvaluateUpdateManifest(Manifest(Release("2027", "{}")), "2026.9", "linux");
    EXPECT_EQ(noUrl.record.pageUrl, "https://x/log");
    const UpdateOutcome emptyUrl = EvaluateUpdateManifest(Manifest(Release("2027", R"({"url": ""})")), "2026.9", "linux");
    EXPECT_EQ(emptyUrl.record.pageUrl, "https://x/log");
    const UpdateOutcome neither = EvaluateUpdateManifest(Manifest(Release("2027", "{}"), ""), "2026.9", "linux");
    EXPECT_EQ(neither.verdict, UpdateVerdict::Available);
    EXPECT_EQ(neither.record.pageUrl, "");
}

TEST(EvaluateUpdateManifest, VerdictsAndTheirDiagnostics) {
    struct Case {
        std::string body;
        UpdateVerdict verdict;
        std::string diagnostic;  // expected on standard error, empty for none
    };
    // Ignored covers manifests that cannot be used: not an object, malformed, with a schemaVersion
    // that is not a supported number, or without any release. NoUpdate means releases were looked
    // at but none fits: a message is written when the platform has no usable entry, none when the
    // versions are just not newer. The schema number is cut to an int, so 1.9 passes as 1 and
    // 1e300 is held at 2147483647. A version that is not a string, or a platform entry that is not
    // an object, disqualifies its release.
    const std::vector<Case> cases = {
        {"[]", UpdateVerdict::Ignored, ""},
        {"\"text\"", UpdateVerdict::Ignored, ""},
        {"{\"schemaVersion\": 1, \"releases\": [],}", UpdateVerdict::Ignored, ""},
        {"{\"releases\": []}", UpdateVerdict::Ignored, "[Update] manifest missing schemaVersion - skipping.\n"},
        {"{\"schemaVersion\": \"1\"}", UpdateVerdict::Ignored, "[Update] manifest missing schemaVersion - skipping.\n"},
        {"{\"schemaVersion\": 2, \"releases\": [" + Release("2099") + "]}", UpdateVerdict::Ignored,
         "[Update] manifest schemaVersion 2 > supported 1 - skipping.\n"},
        {"{\"schemaVersion\": 1e300}", UpdateVerdict::Ignored,
         "[Update] manifest schemaVersion 2147483647 > supported 1 - skipping.\n"},
        {"{\"schemaVersion\": 1.9, \"releases\": [" + Release("2099") + "]}", UpdateVerdict::Available, ""},
        {"{\"schemaVersion\": 0}", UpdateVerdict::Ignored, ""},
        {Manifest(""), UpdateVerdict::Ignored, ""},
        {Manifest(R"({"version": "2099", "files": {"windows": {}}})"), UpdateVerdict::NoUpdate,
         "[Update] no release found for platform \"linux\".\n"},
        {Manifest(R"({"version": 2099, "files": {"linux": {}}})"), UpdateVerdict::NoUpdate,
         "[Update] no release found for platform \"linux\".\n"},
        {Manifest(R"({"version": "2099", "files": {"linux": "url"}})"), UpdateVerdict::NoUpdate,
         "[Update] no release found for platform \"linux\".\n"},
        {Manifest(Release("2026.9.0")), UpdateVerdict::NoUpdate, ""},
        {Manifest(Release("2026.8")), UpdateVerdict::NoUpdate, ""},
        {Manifest(Release("2026.9.1")), UpdateVerdict::Available, ""},
    };
    for (const Case& c : cases) {
        // The capture must start before the call and is ended by fetching the text, so each case
        // sees only its own messages.
        testing::internal::CaptureStderr();
        const UpdateOutcome outcome = EvaluateUpdateManifest(c.body, "2026.9", "linux");
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome.verdict, c.verdict) << c.body;
        EXPECT_EQ(errors, c.diagnostic) << c.body;
    }
}

}  // namespace
