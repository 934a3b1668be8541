/*
 * Carries a list of events through an iXML document as uncompressed JSON in base64 between two
 * recipe tags. Writing builds the JSON, wraps it in a block and inserts that before the closing
 * root tag; when there is no block or no such tag, the host text is returned as it was. Reading
 * undoes these steps on the first block found, and cutting removes that block with the line it
 * stood on.
 */
#include "provenance/embed/recipe_block.h"

#include <cstdio>
#include <cstdint>

#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "foundation/text_encoding.h"
#include "project/project_file_reader.h"
#include "provenance/embed/ixml_blocks.h"
#include "provenance/embed/provenance_json.h"

namespace {

constexpr std::string_view kRecipeOpen = "<QUORVANE_RECIPE>";
constexpr std::string_view kRecipeClose = "</QUORVANE_RECIPE>";

}  // namespace

std::string BuildRecipeJson(const std::vector<Event>& events) {
    JsonWriter writer;
    writer.out << "\n{";
    // The outer brace goes straight to the stream, so the depth is set by hand: 1 while members
    // are written, 0 again before the closing brace.
    writer.depth = 1;
    WriteProvenanceJsonHead(writer, "qv_recipe_version");
    WriteEventsJsonArray(writer, "events", events);
    writer.depth = 0;
    writer.out << "\n}";
    return std::move(writer.out).str();
}

std::string BuildRecipeBlock(const std::vector<Event>& events) {
    if (events.empty()) return {};
    const std::string json = BuildRecipeJson(events);
    const std::string base64 = EncodeBase64(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    // The limit applies to the encoded text: 675000 bytes of JSON become exactly 900000 characters
    // and still pass, while one byte more does not.
    if (base64.size() > kMaxEmbeddedPayloadChars) {
        std::printf("[Recipe] blob too large to embed (%zu b64 bytes, %d events) - skipping\n", base64.size(),
                    int(events.size()));
        return {};
    }
    std::string block;
    block.reserve(kRecipeOpen.size() + base64.size() + kRecipeClose.size());
    block.append(kRecipeOpen).append(base64).append(kRecipeClose);
    return block;
}

bool ReadRecipeFromIXML(const std::string& ixmlText, std::vector<Event>& events, FileIdRegistry& registry) {
    const std::size_t open = ixmlText.find(kRecipeOpen);
    if (open == std::string::npos) return false;
    const std::size_t payloadStart = open + kRecipeOpen.size();
    // Searching from the payload's start keeps close at or after payloadStart, so the length
    // computed below cannot wrap around.
    const std::size_t close = ixmlText.find(kRecipeClose, payloadStart);
    if (close == std::string::npos) return false;
    const std::string_view payload =
        TrimIXMLPayload(std::string_view(ixmlText).substr(payloadStart, close - payloadStart));
    if (payload.empty()) return false;
    const std::vector<std::uint8_t> bytes = DecodeBase64(payload);
    if (bytes.empty()) return false;
    // A recipe carries no checksum: a text that is not one whole JSON value was damaged, and its
    // events would come back with defaults where it broke off.
    JsonValue root;
    if (!ParseJsonDocument(std::string(bytes.begin(), bytes.end()), root)) return false;
    if (root.type() != JsonType::Object) return false;
    const JsonValue& stored = root.GetMember("events");
    if (stored.type() != JsonType::Array || stored.elements().empty()) return false;
    if (!FitsProvenanceRecordBudget(stored, JsonValue(), bytes.size())) {
        std::printf("[Recipe] refused: %zu events in %zu bytes of JSON are over the record budget\n",
                    CountStoredEvents(stored), bytes.size());
        return false;
    }
    // Events are parsed into a local vector, so an exception halfway leaves the caller's list
    // untouched; on success they are added after whatever it already holds.
    std::vector<Event> read(stored.elements().size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        InitEvent(read[i]);
        ParseEventJson(read[i], stored.elements()[i], false, kProvenanceUserShapeCount, registry);
    }
    events.insert(events.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

std::string BuildIXMLWithRecipe(const std::string& host, const std::vector<Event>& events) {
    const std::string block = BuildRecipeBlock(events);
    if (block.empty()) return host;
    const std::size_t rootClose = FindIXMLRootClose(host);
    // An empty host ends here too, as no skeleton is made for a recipe. The total size is not
    // checked either; BuildIXMLWithManifest cuts the recipe when both blocks do not fit.
    if (rootClose == std::string::npos) return host;
    std::string document = host;
    InsertIXMLBlock(document, rootClose, block);
    return document;
}

std::string ExtractRecipeBlock(const std::string& text) {
    const std::size_t open = text.find(kRecipeOpen);
    if (open == std::string::npos) return text;
    const std::size_t close = text.find(kRecipeClose, open + kRecipeOpen.size());
    // Without a complete block the text keeps its length, so the second size test in
    // BuildIXMLWithManifest fails like the first and the host stays.
    if (close == std::string::npos) return text;
    // The cut widens to the block's indentation and the line breaks after it. In "A\n  <block>\nB"
    // the tag opens at 4, cutStart moves back to 2, and "A\nB" remains.
    std::size_t cutStart = open;
    while (cutStart > 0 && (text[cutStart - 1] == ' ' || text[cutStart - 1] == '\t')) --cutStart;
    std::size_t cutEnd = close + kRecipeClose.size();
    while (cutEnd < text.size() && (text[cutEnd] == '\r' || text[cutEnd] == '\n')) ++cutEnd;
    std::string result;
    result.reserve(text.size() - (cutEnd - cutStart));
    result.append(text, 0, cutStart).append(text, cutEnd, std::string::npos);
    return result;
}
