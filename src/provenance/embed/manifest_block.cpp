#include "provenance/embed/manifest_block.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

#include "foundation/file_ref_json.h"
#include "foundation/huge_pages.h"
#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "foundation/text_encoding.h"
#include "project/audio_collection.h"
#include "project/project_limits.h"
#include "provenance/embed/ixml_blocks.h"
#include "provenance/embed/provenance_json.h"
#include "provenance/embed/recipe_block.h"

namespace {

constexpr std::string_view kManifestOpen = "<QUORVANE_MANIFEST";
constexpr std::string_view kManifestClose = "</QUORVANE_MANIFEST>";
constexpr std::string_view kCodecAttribute = "enc=\"";

constexpr std::string_view kIXMLSkeleton =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<BWFXML>\n"
    "  <IXML_VERSION>1.5</IXML_VERSION>\n"
    "  <PROJECT>Quorvane</PROJECT>\n"
    "</BWFXML>\n";

std::string Base64Of(std::string_view bytes) {
    return EncodeBase64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Inflates one zlib stream into `json`, never past kMaxManifestJsonBytes. False, with `json` as it
// was, for damaged or truncated data, an output over the cap, or memory that could not be had.
//
// The text is reserved at once, large enough for any manifest's usual compression: reserved pages
// that are never written cost nothing, while a text that grows, or a buffer copied into the text at
// the end, would have the kernel clear fresh pages for every byte again. The stream inflates through
// one small piece that the allocator keeps handing back.
bool InflateManifest(const std::vector<std::uint8_t>& compressed, std::string& json) {
    constexpr std::size_t kPieceBytes = 65536;
    constexpr std::size_t kUsualRatio = 64;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    bool ok = false;
    try {
        std::string text;
        text.reserve(std::min(std::max(kPieceBytes, compressed.size() * kUsualRatio), kMaxManifestJsonBytes));
        AdviseHugePages(text.data(), text.capacity());
        std::unique_ptr<char[]> piece(new char[kPieceBytes]);
        stream.next_in = const_cast<Bytef*>(compressed.data());
        stream.avail_in = uInt(compressed.size());
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(piece.get());
            stream.avail_out = uInt(kPieceBytes);
            const int result = inflate(&stream, Z_NO_FLUSH);
            const std::size_t produced = kPieceBytes - stream.avail_out;
            if (text.size() + produced > kMaxManifestJsonBytes) break;
            text.append(piece.get(), produced);
            if (result == Z_STREAM_END) {
                json = std::move(text);
                ok = true;
                break;
            }
            // Z_BUF_ERROR with output room left means the input ended before the stream did.
            if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_out == 0)) break;
            if (stream.avail_in == 0 && stream.avail_out != 0) break;
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    inflateEnd(&stream);
    return ok;
}

// The one-line block of an encoded payload.
std::string ManifestBlockText(const std::string& codec, const std::string& base64) {
    std::string block;
    block.reserve(kManifestOpen.size() + 1 + kCodecAttribute.size() + codec.size() + 2 + base64.size() +
                  kManifestClose.size());
    block.append(kManifestOpen).append(" ").append(kCodecAttribute).append(codec).append("\">");
    block.append(base64).append(kManifestClose);
    return block;
}

}  // namespace

std::vector<Layer> SelectLayersForManifest(const std::vector<Layer>& layers, const std::vector<int>& eventIndices) {
    if (eventIndices.empty()) return layers;
    std::unordered_map<int, int> position;
    for (std::size_t i = 0; i < eventIndices.size(); ++i) position[eventIndices[i]] = int(i);
    std::vector<Layer> selected;
    for (const Layer& layer : layers) {
        const auto found = position.find(layer.eventIdx);
        if (found == position.end()) continue;
        selected.push_back(layer);
        selected.back().eventIdx = found->second;
    }
    return selected;
}

std::vector<Event> CopyEventsRebased(const std::vector<Event>& events, float t0) {
    // Events are large records: a session's copy is megabytes of fresh memory, cheaper in huge pages.
    std::vector<Event> copies;
    copies.reserve(events.size());
    AdviseHugePages(copies.data(), copies.capacity() * sizeof(Event));
    copies.assign(events.begin(), events.end());
    for (Event& event : copies) event.time -= t0;
    return copies;
}

std::string BuildManifestJson(const std::vector<Event>& events, const std::vector<Layer>& layers,
                              const std::vector<std::string>& extraFileIds, float t0, const std::string& printId) {
    JsonWriter writer;
    writer.out << '{';
    writer.depth = 1;
    WriteProvenanceJsonHead(writer, "qv_manifest_version");
    if (!printId.empty()) {
        writer.WriteKey("printId");
        writer.WriteString(printId);
    }
    writer.WriteNumber("t0", t0);
    WriteEventsJsonArray(writer, "events", events);
    WriteLayersJsonArray(writer, "results", layers);
    WriteFileRefsJson(writer, "fileRefs", CollectReferencedFileIds(layers, events, extraFileIds));
    writer.depth = 0;
    writer.out << "\n}\n";
    return std::move(writer.out).str();
}

std::string EncodeManifestPayload(const std::string& json, std::string& codec) {
    // Left uninitialised: the bound is the JSON's size, of which compression writes a tenth.
    std::unique_ptr<Bytef[]> compressed;
    uLongf length = 0;
    int result = Z_MEM_ERROR;
    try {
        length = compressBound(uLong(json.size()));
        compressed.reset(new Bytef[length]);
        result = compress2(compressed.get(), &length, reinterpret_cast<const Bytef*>(json.data()),
                           uLong(json.size()), 9);
    } catch (const std::bad_alloc&) {
        result = Z_MEM_ERROR;
    }
    if (result != Z_OK) {
        std::printf("[Manifest] deflate failed - falling back to raw\n");
        codec = "raw";
        return Base64Of(json);
    }
    codec = "deflate";
    return EncodeBase64(compressed.get(), length);
}

bool DecodeManifestPayload(const std::string& base64Text, const std::string& codec, std::string& json) {
    const std::vector<std::uint8_t> bytes = DecodeBase64(base64Text);
    if (bytes.empty()) return false;
    if (codec.empty() || codec == "raw") {
        json.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (codec == "deflate") {
        if (InflateManifest(bytes, json)) return true;
        std::printf("[Manifest] inflate failed - payload unreadable\n");
        return false;
    }
    std::printf("[Manifest] unknown payload codec \"%s\" - cannot read\n", codec.c_str());
    return false;
}

std::string BuildManifestBlock(const std::vector<Event>& events, const std::vector<Layer>& layers,
                               const std::vector<std::string>& extraFileIds, float t0, const std::string& printId,
                               const std::vector<int>& eventIndices) {
    if (layers.empty()) return {};
    // With no event list every layer is recorded as it is: no copy is needed.
    std::vector<Layer> subset;
    if (!eventIndices.empty()) subset = SelectLayersForManifest(layers, eventIndices);
    const std::vector<Layer>& selected = eventIndices.empty() ? layers : subset;
    if (selected.empty()) return {};
    const std::string json =
        BuildManifestJson(CopyEventsRebased(events, t0), selected, extraFileIds, t0, printId);
    std::string codec;
    const std::string base64 = EncodeManifestPayload(json, codec);
    if (base64.empty()) return {};
    if (base64.size() > kMaxEmbeddedPayloadChars) {
        std::printf("[Manifest] too large to embed (%zu b64 bytes from %zu JSON, enc=%s, %d blocks) - skipping; "
                    "the recipe still travels\n",
                    base64.size(), json.size(), codec.c_str(), int(selected.size()));
        return {};
    }
    std::printf("[Manifest] %d block(s), %zu JSON -> %zu b64 (enc=%s)\n", int(selected.size()), json.size(),
                base64.size(), codec.c_str());
    return ManifestBlockText(codec, base64);
}

namespace {

// Where the first manifest block of an iXML text lies: its opening tag, the end of that tag and its
// closing tag, with the payload's codec ("raw" when the tag names none).
struct ManifestSpan {
    std::size_t open = 0;
    std::size_t tagEnd = 0;
    std::size_t close = 0;
    std::string codec = "raw";
};

bool FindManifestSpan(std::string_view text, ManifestSpan& span) {
    span.open = text.find(kManifestOpen);
    if (span.open == std::string_view::npos) return false;
    span.tagEnd = text.find('>', span.open);
    if (span.tagEnd == std::string_view::npos) return false;
    const std::string_view tag = text.substr(span.open, span.tagEnd + 1 - span.open);
    if (tag.size() > 4) {
        const std::size_t attribute = tag.find(kCodecAttribute);
        if (attribute != std::string_view::npos) {
            const std::size_t nameStart = attribute + kCodecAttribute.size();
            const std::size_t nameEnd = tag.find('"', nameStart);
            if (nameEnd != std::string_view::npos) {
                span.codec = std::string(tag.substr(nameStart, nameEnd - nameStart));
            }
        }
    }
    span.close = text.find(kManifestClose, span.tagEnd);
    return span.close != std::string_view::npos;
}

// The JSON of the block at `span`; false when its payload is empty or does not decode.
bool DecodeManifestSpan(std::string_view text, const ManifestSpan& span, std::string& json) {
    const std::string_view payload = TrimIXMLPayload(text.substr(span.tagEnd + 1, span.close - span.tagEnd - 1));
    return !payload.empty() && DecodeManifestPayload(std::string(payload), span.codec, json);
}

}  // namespace

std::string WithManifestPrintId(const std::string& ixmlText, const std::string& printId) {
    ManifestSpan span;
    if (printId.empty() || !FindManifestSpan(ixmlText, span)) return ixmlText;
    for (const char c : printId) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return ixmlText;
    }
    std::string json;
    if (!DecodeManifestSpan(ixmlText, span, json)) return ixmlText;
    // The member stands just before "t0", as BuildManifestJson writes it; one already there goes.
    constexpr std::string_view kTimeMember = "\n  \"t0\": ";
    constexpr std::string_view kPrintMember = "\n  \"printId\": ";
    std::size_t at = json.find(kTimeMember);
    if (at == std::string::npos) return ixmlText;
    const std::size_t existing = json.rfind(kPrintMember, at);
    if (existing != std::string::npos) {
        json.erase(existing, at - existing);
        at = existing;
    }
    json.insert(at, std::string(kPrintMember) + "\"" + printId + "\",");
    std::string codec;
    const std::string base64 = EncodeManifestPayload(json, codec);
    if (base64.empty() || base64.size() > kMaxEmbeddedPayloadChars) return ixmlText;
    std::string document = ixmlText.substr(0, span.open);
    document += ManifestBlockText(codec, base64);
    document.append(ixmlText, span.close + kManifestClose.size(), std::string::npos);
    return document;
}

bool ReadManifestFromIXML(const std::string& ixmlText, ProvenanceInfo& info, FileIdRegistry& registry) {
    const std::string_view text(ixmlText);
    ManifestSpan span;
    if (!FindManifestSpan(text, span)) return false;
    std::string json;
    if (!DecodeManifestSpan(text, span, json)) return false;
    // A raw payload carries no checksum: a text that is not one whole JSON value was damaged.
    JsonValue root;
    if (!ParseJsonDocument(json, root) || root.type() != JsonType::Object) return false;

    if (!FitsProvenanceRecordBudget(root.GetMember("events"), root.GetMember("results"), json.size())) {
        std::printf("[Manifest] refused: %zu events and %zu layers in %zu bytes of JSON are over the record budget\n",
                    root.GetMember("events").elements().size(), root.GetMember("results").elements().size(),
                    json.size());
        info.refusal = kProvenanceTooLargeText;
        return false;
    }
    RegisterStoredFileRefs(root.GetMember("fileRefs"), {}, registry);
    const auto storedEvents = root.GetMember("events").elements();
    const auto storedLayers = root.GetMember("results").elements();
    if (storedLayers.empty()) return false;

    // Read straight into the record's own arrays, in huge pages when they are large: nothing can
    // fail past this point, and a copy of every event and layer would cost as much again in fresh
    // memory. Should memory run out, what was appended goes again.
    const std::size_t eventsBefore = info.events.size();
    const std::size_t layersBefore = info.layers.size();
    try {
        info.events.reserve(eventsBefore + storedEvents.size());
        AdviseHugePages(info.events.data(), info.events.capacity() * sizeof(Event));
        info.events.resize(eventsBefore + storedEvents.size());
        for (std::size_t i = 0; i < storedEvents.size(); ++i) {
            Event& event = info.events[eventsBefore + i];
            ParseEventJson(event, storedEvents[i], false, kProvenanceUserShapeCount, registry);
            // Times count from t0, the file's first sample: an event of a clip that holds one of its
            // later layers begins before it.
            event.time = JsonNumberToFloatClamped(storedEvents[i].GetMember("time"), 0.0f, -kMaxProjectSeconds,
                                                  kMaxProjectSeconds);
        }
        info.layers.reserve(layersBefore + storedLayers.size());
        AdviseHugePages(info.layers.data(), info.layers.capacity() * sizeof(Layer));
        info.layers.resize(layersBefore + storedLayers.size());
        for (std::size_t i = 0; i < storedLayers.size(); ++i) {
            ParseLayerJson(info.layers[layersBefore + i], storedLayers[i], registry);
        }
    } catch (...) {
        info.events.resize(eventsBefore);
        info.layers.resize(layersBefore);
        throw;
    }
    info.version = ReadJsonInt(root, "qv_manifest_version", 0);
    info.appVersion = std::string(ReadJsonText(root, "app_version"));
    info.printId = std::string(ReadJsonText(root, "printId"));
    info.t0 = ReadJsonFloat(root, "t0", 0.0f);
    info.valid = !info.layers.empty();
    return info.valid;
}

std::string BuildIXMLWithManifest(const std::string& host, const std::vector<Event>& events,
                                  const std::vector<Layer>& layers, const std::vector<std::string>& extraFileIds,
                                  float t0, const std::string& printId, const std::vector<int>& eventIndices) {
    const std::string block = BuildManifestBlock(events, layers, extraFileIds, t0, printId, eventIndices);
    if (block.empty()) return host;
    std::string document = host.empty() ? std::string(kIXMLSkeleton) : host;
    std::size_t rootClose = FindIXMLRootClose(document);
    if (rootClose == std::string::npos) return host;
    if (document.size() + block.size() + kIXMLBlockOverhead > kIXMLBudgetBytes) {
        std::string shorter = ExtractRecipeBlock(document);
        if (shorter.size() + block.size() + kIXMLBlockOverhead > kIXMLBudgetBytes) {
            std::printf("[Manifest] will not fit the iXML budget even alone (%zu b64) - skipping; %zu-byte host "
                        "kept intact\n",
                        block.size(), shorter.size());
            return host;
        }
        std::printf("[Manifest] dropping the recipe to fit the manifest (%zu + %zu > %zu) - the manifest carries "
                    "the same events\n",
                    document.size(), block.size(), kIXMLBudgetBytes);
        document = std::move(shorter);
        rootClose = FindIXMLRootClose(document);
        if (rootClose == std::string::npos) return host;
    }
    InsertIXMLBlock(document, rootClose, block);
    return document;
}
