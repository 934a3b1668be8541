// Update manifests come from the network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/update_manifest.h"
#include "foundation/update_release.h"

namespace {

// An address the Settings tab may hand to the desktop: https, without blanks or control bytes.
bool LooksLikeHttpsPage(std::string_view url) {
    if (url.size() <= 8 || url[8] == '/') return false;
    for (size_t i = 0; i < 8; ++i) {
        if ((url[i] | 0x20) != "https://"[i]) return false;
    }
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    UpdateManifestValue value;
    ParseUpdateManifest(body, value);
    const UpdateOutcome outcome = EvaluateUpdateManifest(body, "2026.9", "linux");
    if (outcome.verdict == UpdateVerdict::Available && CompareVersions(outcome.record.version, "2026.9") != 1) {
        __builtin_trap();
    }
    // The release page the Settings tab opens is the manifest's only when it is a plain https address.
    for (const std::string_view url : {std::string_view(outcome.record.pageUrl), body}) {
        if (IsHttpsPageAddress(url) && !LooksLikeHttpsPage(url)) __builtin_trap();
    }
    // The comparison is antisymmetric on any pair of texts.
    const std::size_t half = size / 2;
    const std::string_view a = body.substr(0, half), b = body.substr(half);
    if (CompareVersions(a, b) != -CompareVersions(b, a)) __builtin_trap();
    return 0;
}
