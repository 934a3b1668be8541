/*
 * Turns a file path or a clip name into the events and layers of its print record.
 * RecoverFromLedger runs through progressively costlier lookups, gathering the keys it takes in
 * RecoveryKeys so that the retry after a sidecar import need not read the audio again. The index
 * rows found are then reduced to exactly one, whose record is read and handed to
 * FillProvenanceFromRecord. That step checks the size budget before parsing, may borrow the
 * session record's content, and cuts a clip's record down to one event. The outcome travels in
 * info.valid, which requires at least one layer.
 */
#include "provenance/ledger/ledger_recovery.h"

#include <algorithm>
#include <cstdio>

#include "foundation/file_ref_json.h"
#include "foundation/json_lookup.h"
#include "foundation/path_parts.h"
#include "foundation/quick_file_hash.h"
#include "foundation/text_encoding.h"
#include "project/sounding_time.h"
#include "provenance/embed/provenance_json.h"
#include "provenance/ledger/pcm_hash.h"
#include "provenance/ledger/print_lookup.h"
#include "provenance/ledger/print_supersede.h"
#include "provenance/ledger/prints_sidecar.h"

namespace {

// The keys a file is looked for by; each is taken once, when the lookup first needs it.
struct RecoveryKeys {
    // Holds the stamp tried last: a hint's stamp that matched nothing gives way to whatever the
    // file's own name yields, even to an empty one.
    std::string token;
    std::uint64_t signature = 0;  // 0 when not known
    std::string pcmHash;          // empty when none was taken
};

// By token, signature and PCM hash in that order, each only while there are still no matches.
std::vector<PrintIndexRow> FindByKnownKeys(const std::string& userFolder, const RecoveryKeys& keys) {
    std::vector<PrintIndexRow> matches;
    if (!keys.token.empty()) matches = FindPrintsByToken(userFolder, keys.token);
    if (matches.empty() && keys.signature != 0) matches = FindPrintsByOutputHash(userFolder, keys.signature);
    if (matches.empty() && !keys.pcmHash.empty()) matches = FindPrintsByPcmHash(userFolder, keys.pcmHash);
    return matches;
}

// Appends to info without clearing it. A member that is not an array adds nothing.
void AppendRecordEventsAndLayers(const JsonValue& record, ProvenanceInfo& info, FileIdRegistry& registry) {
    RegisterStoredFileRefs(record.GetMember("fileRefs"), {}, registry);
    const JsonValue& events = record.GetMember("events");
    if (events.type() == JsonType::Array) {
        for (const JsonValue& item : events.elements()) {
            Event event;
            InitEvent(event);
            ParseEventJson(event, item, false, kProvenanceUserShapeCount, registry);
            info.events.push_back(std::move(event));
        }
    }
    const JsonValue& results = record.GetMember("results");
    if (results.type() == JsonType::Array) {
        for (const JsonValue& item : results.elements()) {
            Layer layer;
            InitLayer(layer);
            ParseLayerJson(layer, item, registry);
            info.layers.push_back(std::move(layer));
        }
    }
}

// False, with the refusal noted, when a record asks for more events and layers than its text can
// stand for.
bool RecordFitsBudget(const JsonValue& record, std::size_t textBytes, ProvenanceInfo& info) {
    if (FitsProvenanceRecordBudget(record.GetMember("events"), record.GetMember("results"), textBytes)) return true;
    std::printf("[Ledger] record %s refused: %zu events and %zu layers are over the record budget\n",
                std::string(ReadJsonText(record, "printId")).c_str(), record.GetMember("events").elements().size(),
                record.GetMember("results").elements().size());
    // Set before anything of the refused record is parsed, so info gains none of its events or
    // layers.
    info.refusal = kProvenanceTooLargeText;
    return false;
}

// The record's own events and layers; a record of an export's file that holds none of its own (a
// mixdown, a stem, the AAF) takes those of the session record it names.
bool FillProvenanceFromRecord(const std::string& userFolder, const JsonValue& record, std::size_t textBytes,
                              ProvenanceInfo& info, FileIdRegistry& registry) {
    if (!RecordFitsBudget(record, textBytes, info)) return false;
    AppendRecordEventsAndLayers(record, info, registry);
    const std::string_view sessionPrintId = ReadJsonText(record, "sessionPrintId");
    // Both lists must be empty: a record with events but no layers keeps its own and is not filled
    // from the session.
    if (info.layers.empty() && info.events.empty() && !sessionPrintId.empty()) {
        PrintIndexRow row;
        JsonValue session;
        std::size_t sessionBytes = 0;
        if (!FindIndexRowByPrintId(userFolder, std::string(sessionPrintId), row) ||
            !ReadPrintRecord(userFolder, row, session, &sessionBytes)) {
            std::printf("[Ledger] session record %s of print %s not found\n", std::string(sessionPrintId).c_str(),
                        std::string(ReadJsonText(record, "printId")).c_str());
        } else if (RecordFitsBudget(session, sessionBytes, info)) {
            // Only events, layers and file references come from the session; the print id,
            // operation, app version and clipLayer below are still read from the file's own
            // record.
            AppendRecordEventsAndLayers(session, info, registry);
        }
    }
    // 1e30 stands for "no start seen yet". Layers starting at 12.5 and 3.0 give 3.0; with no
    // layers, or none with a usable start, t0 becomes 0.
    float t0 = 1e30f;
    for (const Layer& layer : info.layers) t0 = std::min(t0, layer.startTime);
    info.t0 = info.layers.empty() || t0 > 1e29f ? 0.0f : t0;
    // A clip's record names the layer it holds among its own "results": only that layer's event comes
    // back, placed from where the layer sounds, the clip's first sample. Older records name none and
    // keep every event they hold.
    const int clipLayer = ReadJsonInt(record, "clipLayer", -1);
    // The index counts from the front of info.layers, so it fits only when info held no layers
    // before this record was added.
    if (clipLayer >= 0 && clipLayer < static_cast<int>(info.layers.size())) {
        // A copy, because the loop below moves layers out and the vector is then replaced, while
        // the start of this one is still needed for t0.
        const Layer held = info.layers[static_cast<std::size_t>(clipLayer)];
        if (held.eventIdx >= 0 && held.eventIdx < static_cast<int>(info.events.size())) {
            std::vector<Layer> layers;
            for (Layer& layer : info.layers) {
                if (layer.eventIdx != held.eventIdx) continue;
                // One event is left, so its layers must point at index 0. With clipLayer 3 on
                // event 2, every layer of event 2 stays and is renumbered from 2 to 0.
                layer.eventIdx = 0;
                layers.push_back(std::move(layer));
            }
            // The braces copy the event into a temporary list before the old vector is
            // overwritten, so reading from info.events here is sound.
            info.events = {info.events[static_cast<std::size_t>(held.eventIdx)]};
            info.layers = std::move(layers);
            info.t0 = static_cast<float>(LayerSoundingStart(held));
            info.heldClip = true;
        }
    }
    info.printId = std::string(ReadJsonText(record, "printId"));
    info.operation = std::string(ReadJsonText(record, "operation"));
    info.appVersion = std::string(ReadJsonText(record, "appVersion"));
    info.version = 1;
    info.valid = !info.layers.empty();
    return info.valid;
}

}  // namespace

// Expects a fresh info: record content is appended, and a record over the budget returns before
// info.valid is written.
bool RecoverFromLedger(const std::string& userFolder, const std::string& audioPath, ProvenanceInfo& info,
                       const std::string& nameHint, FileIdRegistry& registry) {
    if (audioPath.empty() && nameHint.empty()) return false;
    RecoveryKeys keys;
    std::vector<PrintIndexRow> matches;
    if (!nameHint.empty()) keys.token = ParseSourceStamp(nameHint);
    if (!keys.token.empty()) matches = FindPrintsByToken(userFolder, keys.token);
    if (matches.empty() && !audioPath.empty()) {
        keys.token = ParseSourceStamp(PathFileName(audioPath));
        if (!keys.token.empty()) matches = FindPrintsByToken(userFolder, keys.token);
    }
    if (matches.empty() && !audioPath.empty()) {
        std::string bextToken = ReadBextPrintToken(audioPath);
        if (!bextToken.empty()) {
            // Replaced only by a token that was really read, so a stamp from the file name
            // otherwise stays for the sidecar import.
            keys.token = std::move(bextToken);
            matches = FindPrintsByToken(userFolder, keys.token);
        }
    }
    // Taken even when a stamp already matched, since the signature is also what separates several
    // matches further down.
    if (!audioPath.empty()) {
        std::uint64_t size = 0;
        if (!QuickFileHash(audioPath, keys.signature, size)) keys.signature = 0;
    }
    if (matches.empty() && keys.signature != 0) matches = FindPrintsByOutputHash(userFolder, keys.signature);
    if (matches.empty() && !audioPath.empty()) {
        // An undecodable file hashes to 0, which formats as empty text and skips the lookup.
        keys.pcmHash = FormatPcmHash(HashPcm(audioPath));
        if (!keys.pcmHash.empty()) matches = FindPrintsByPcmHash(userFolder, keys.pcmHash);
    }
    if (matches.empty() && !audioPath.empty() &&
        ImportPrintFromSidecar(userFolder, audioPath, keys.token, keys.signature, keys.pcmHash)) {
        matches = FindByKnownKeys(userFolder, keys);
    }
    // The file at a print's path that a later export replaced holds the later print's audio.
    matches = CurrentPrintRows(userFolder, std::move(matches), audioPath);
    if (matches.empty()) return false;

    if (matches.size() > 1) {
        std::vector<PrintIndexRow> narrowed;
        if (keys.signature != 0) {
            const std::string signatureText = FormatHex64(keys.signature);
            for (const PrintIndexRow& row : matches) {
                if (row.outputHash == signatureText) narrowed.push_back(row);
            }
        }
        // Exactly one row must carry the file's signature. Of three matches, one with the same
        // hash is taken; none or two means refusal, as does an unknown signature.
        if (narrowed.size() != 1) {
            std::printf("[Ledger] %d prints match %s - ambiguous, not guessing\n", int(matches.size()),
                        keys.token.c_str());
            return false;
        }
        matches = std::move(narrowed);
    }
    // Refers into matches, which must stay untouched until the last message below.
    const PrintIndexRow& match = matches.front();
    JsonValue record;
    std::size_t recordBytes = 0;
    if (!ReadPrintRecord(userFolder, match, record, &recordBytes)) {
        std::printf("[Ledger] index row found but its record is unreadable (%s)\n", match.recordPath.c_str());
        return false;
    }
    FillProvenanceFromRecord(userFolder, record, recordBytes, info, registry);
    if (info.valid) {
        std::printf("[Ledger] recovered %s from the ledger - %d block(s), %d event(s)\n", match.printToken.c_str(),
                    int(info.layers.size()), int(info.events.size()));
    }
    return info.valid;
}
