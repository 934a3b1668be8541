#pragma once
// What an update manifest says to this program: the newest release for its platform and whether it
// is newer than the running version. Pure: the check thread evaluates the body, the UI thread applies
// the outcome.

#include <string>
#include <string_view>
#include <vector>

// Compares dotted versions component by component: -1, 0 or 1. A missing component counts as 0
// ("1.2" equals "1.2.0"); a component is folded as value * 10 + (character - '0'), and one that
// leaves the 64-bit range saturates instead of wrapping.
int CompareVersions(std::string_view a, std::string_view b);

// The release this program would offer.
struct UpdateRecord {
    std::string version;
    std::string pageUrl;
    std::string date;
    std::vector<std::string> notes;
};

enum class UpdateVerdict {
    Ignored,     // unusable manifest, wrong or missing schema, no releases: nothing changes
    NoUpdate,    // no release for this platform, or none newer: a known update is forgotten
    Available,   // a newer release: its record
};

struct UpdateOutcome {
    UpdateVerdict verdict = UpdateVerdict::Ignored;
    UpdateRecord record;
};

// Reads a manifest body. Schema faults and a missing platform print their "[Update]" line on
// standard error; every other fault is silent.
UpdateOutcome EvaluateUpdateManifest(std::string_view body, std::string_view appVersion, std::string_view platform);

// True for an https address with a host and no blank or control byte, which is all a release page
// opened from the manifest may be: the manifest comes from the network and its page address could
// name a local file or another scheme.
bool IsHttpsPageAddress(std::string_view url);
