#pragma once
// The manifest block of a written file's iXML document: the events and layers that made the file, so
// that "Revert to Source", clip placement and reconform get the exact layers back from the file alone.
//
// Manifest JSON (JsonWriter layout, a line feed after the closing brace), members in order:
// "qv_manifest_version" 1, "app", "app_version", "printId" (only when given), "t0", "events" (event
// objects with "time" relative to t0, negative for one that begins earlier), "results" (layer
// objects; "startTime" absolute, "eventIdx" the position of the layer's event in "events") and
// "fileRefs" (only when an id is referenced). A reader
// that places the content at timeline time T puts each event at T + time and each layer at
// T + startTime - t0.
//
// Block: <QUORVANE_MANIFEST enc="deflate"> (or "raw"), the standard base64 of the payload and
// </QUORVANE_MANIFEST>, on one line. "deflate" is the zlib stream of compress2 at level 9; "raw" the
// JSON itself, used when compression fails. An absent or empty enc reads as "raw". A payload over
// kMaxEmbeddedPayloadChars is not embedded.
//
// Reading outside input: the inflated JSON is capped at kMaxManifestJsonBytes and an allocation that
// fails is caught, so a decompression bomb, or damaged data that zlib reports as a too small output,
// reads as unreadable instead of growing a buffer into gigabytes. Nothing is appended to the caller's
// record unless the whole manifest reads. Stateless apart from the file-id registry (under its lock);
// any thread may call these.

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "project/event.h"
#include "project/layer.h"

// What a written file says about its making (also filled from the ledger when a file has no manifest).
struct ProvenanceInfo {
    int version = 0;
    std::string appVersion;
    std::string printId;
    std::string operation;  // set by the ledger only
    float t0 = 0.0f;
    std::vector<Event> events;
    std::vector<Layer> layers;
    bool valid = false;
    std::string refusal;  // why a block or record that was found was not read, for the user; else empty
    // From a clip's ledger record: only the event of the layer the clip holds, with its layers, and
    // t0 where that layer sounds on the print's timeline (the clip's first sample).
    bool heldClip = false;
};

// What a reader says when a manifest or record asks for more events and layers than its text can
// stand for (FitsProvenanceRecordBudget).
inline constexpr const char* kProvenanceTooLargeText = "Provenance too large to read";

// The most a manifest's JSON may inflate to.
inline constexpr std::size_t kMaxManifestJsonBytes = std::size_t(64) << 20;

// The layers to record: all of them unchanged when eventIndices is empty; else those whose eventIdx
// is listed, renumbered to its position in the list (the last position of a repeated index counts).
std::vector<Layer> SelectLayersForManifest(const std::vector<Layer>& layers, const std::vector<int>& eventIndices);

// Copies with each top-level time reduced by t0 (nested bounce sources unchanged).
std::vector<Event> CopyEventsRebased(const std::vector<Event>& events, float t0);

// The manifest JSON of records already rebased and selected.
std::string BuildManifestJson(const std::vector<Event>& events, const std::vector<Layer>& layers,
                              const std::vector<std::string>& extraFileIds, float t0, const std::string& printId);

// The base64 payload of the JSON, with `codec` set to "deflate", or to "raw" when compression fails.
std::string EncodeManifestPayload(const std::string& json, std::string& codec);

// The JSON of a base64 payload in `codec` ("deflate", "raw" or empty). False, with the reason on
// standard output for an inflate failure or an unknown codec, when it cannot be read.
bool DecodeManifestPayload(const std::string& base64Text, const std::string& codec, std::string& json);

// The block for a file holding `events` (project indices in eventIndices, or empty for all of the
// layers' events), or empty when there is nothing to record or the payload is too large.
std::string BuildManifestBlock(const std::vector<Event>& events, const std::vector<Layer>& layers,
                               const std::vector<std::string>& extraFileIds, float t0, const std::string& printId,
                               const std::vector<int>& eventIndices);

// Reads the first manifest block of the text into a fresh record: true when it holds at least one
// layer. A manifest that asks for more events and layers than its JSON can stand for is refused
// before any record is made, with a line on standard output and `refusal` set. The file references it carries are registered first (a path never replaces the current path
// of an id the registry knows; it joins its known paths). Times come back as stored; stored
// userShapeIdx and eventIdx values are not checked against anything, so users check their range.
bool ReadManifestFromIXML(const std::string& ixmlText, ProvenanceInfo& info,
                          FileIdRegistry& registry = GetFileIdRegistry());

// The iXML text with its manifest naming the print of the file it goes into: the manifest's JSON
// gets a "printId" member before "t0" (one there already is replaced). The text unchanged when it
// has no readable manifest, the printId is empty or not alphanumeric, or the payload would grow
// past kMaxEmbeddedPayloadChars.
std::string WithManifestPrintId(const std::string& ixmlText, const std::string& printId);

// The document with the manifest block on its own line before its last "</BWFXML>" (an empty host
// becomes a five-line skeleton first). When host + block + 4 bytes would exceed kIXMLBudgetBytes,
// the recipe block is cut first; when even that is not enough, the host is returned unchanged.
std::string BuildIXMLWithManifest(const std::string& host, const std::vector<Event>& events,
                                  const std::vector<Layer>& layers, const std::vector<std::string>& extraFileIds,
                                  float t0, const std::string& printId, const std::vector<int>& eventIndices);
