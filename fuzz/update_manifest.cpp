// Update manifests come from the network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/update_manifest.h"
#include "foundation/update_release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    UpdateManifestValue value;
    ParseUpdateManifest(body, value);
    const UpdateOutcome outcome = EvaluateUpdateManifest(body, "2026.9", "linux");
    if (outcome.verdict == UpdateVerdict::Available && CompareVersions(outcome.record.version, "2026.9") != 1) {
        __builtin_trap();
    }
    // The comparison is antisymmetric on any pair of texts.
    const std::size_t half = size / 2;
    const std::string_view a = body.substr(0, half), b = body.substr(half);
    if (CompareVersions(a, b) != -CompareVersions(b, a)) __builtin_trap();
    return 0;
}
