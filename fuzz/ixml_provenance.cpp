// Arbitrary bytes as a file's iXML text: reading its manifest and recipe blocks must never crash, hang
// or grow without bound; a read that fails leaves the caller's record as it was; and what a read
// gives embeds again and reads back with the same events and layers. Input that starts with "J" is
// taken as the JSON of a block instead (the rest, base64-encoded into a raw manifest and a recipe),
// so that the mutations reach the JSON readers too.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/text_encoding.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/embed/recipe_block.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("ixml_provenance", (condition), __LINE__)

std::string TextUnderTest(const uint8_t* data, size_t size) {
    if (size == 0 || data[0] != 'J') return std::string(reinterpret_cast<const char*>(data), size);
    const std::string base64 = EncodeBase64(data + 1, size - 1);
    return "<BWFXML>\n  <QUORVANE_RECIPE>" + base64 + "</QUORVANE_RECIPE>\n  <QUORVANE_MANIFEST enc=\"raw\">" +
           base64 + "</QUORVANE_MANIFEST>\n</BWFXML>\n";
}

void CheckManifest(const std::string& text, FileIdRegistry& registry) {
    ProvenanceInfo info;
    info.printId = "untouched";
    if (!ReadManifestFromIXML(text, info, registry)) {
        Check(info.printId == "untouched" && info.events.empty() && info.layers.empty() && !info.valid);
        return;
    }
    Check(info.valid && !info.layers.empty());
    // Embedded again (times shift by t0 once more; the records' count does not change).
    const std::string block = BuildManifestBlock(info.events, info.layers, {}, info.t0, info.printId, {});
    if (block.empty()) return;  // too large to embed
    ProvenanceInfo again;
    Check(ReadManifestFromIXML(block, again, registry));
    Check(again.events.size() == info.events.size() && again.layers.size() == info.layers.size());
}

void CheckRecipe(const std::string& text, FileIdRegistry& registry) {
    std::vector<Event> events(1);
    if (!ReadRecipeFromIXML(text, events, registry)) {
        Check(events.size() == 1);
        return;
    }
    Check(events.size() > 1);
    events.erase(events.begin());
    const std::string block = BuildRecipeBlock(events);
    if (block.empty()) return;
    std::vector<Event> again;
    Check(ReadRecipeFromIXML(block, again, registry));
    Check(again.size() == events.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The blocks of one chunk: a reader of the file never sees more than 1 MiB.
    if (size > (std::size_t(1) << 20)) return 0;
    const std::string text = TextUnderTest(data, size);
    FileIdRegistry registry;
    CheckManifest(text, registry);
    CheckRecipe(text, registry);
    std::fflush(stdout);
    return 0;
}
