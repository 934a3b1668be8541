#pragma once
// Reading back what made an audio file: the blocks embedded in its iXML chunk first, then the ledger
// of prints, which also knows files whose iXML was stripped or rewritten by another application.
//
// - ReadEmbeddedManifest: the events and layers of a file, for "Revert to Source".
// - HasEmbeddedManifest: whether a Clip event can be reverted to its source. The event menu asks on
//   every frame it is shown, so the answer is cached per file path until the missing-sources list
//   is next rebuilt (ClearEmbeddedManifestCache), about every 2 seconds while the interface idles.
// - ReadFileProvenance: the provenance of a source file of an imported session, for reconform.
//
// Only regular files are opened: a fifo or a device at a path reads as no file and never blocks.
// The ledger is looked for below GetLedgerUserFolder(). No reader reports an error of its own:
// every failure leads to the next source and finally to false or to kind 2 or 3.

#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "project/event.h"
#include "project/layer.h"
#include "provenance/embed/manifest_block.h"

// What FileProvenance.kind says was found.
enum FileProvenanceKind : int {
    kProvenanceEvents = 0,      // events from the embedded manifest or the ledger
    kProvenanceRecipeOnly = 1,  // events from the embedded recipe block only
    kProvenanceNotFound = 2,    // a file path was given and nothing was found
    kProvenanceNoMedia = 3,     // no file path was given and nothing was found by the clip's name
};

// The provenance of one source file of an imported session.
struct FileProvenance {
    int kind = kProvenanceNotFound;     // FileProvenanceKind
    bool reauthoredDownstream = false;  // from the ledger, and the file's name carries no print stamp
                                        // (always, without a file path)
    bool fromAafExport = false;         // from the ledger, and the print's operation is "export_aaf"
    std::vector<Layer> layers;          // kind 0: the manifest's or the record's layers, start times
                                        // absolute; empty in every other case
    std::vector<Event> events;          // kind 0 or 1; as stored (a manifest's and a clip's ledger
                                        // record's relative to t0, any other record's as recorded)
    float t0 = 0.0f;                    // what the event times are relative to (0 when absolute)
    std::string printId;                // of the manifest or the record; empty for a recipe
};

// The file's embedded manifest, else its ledger record, into a fresh `info`; true when it holds at
// least one layer. A ledger record's event times are made relative to its t0, as a manifest holds
// them, so that events and layers are placed alike.
bool ReadEmbeddedManifest(const std::string& path, ProvenanceInfo& info,
                          FileIdRegistry& registry = GetFileIdRegistry());

// True when the event is a Clip whose file has a manifest or a ledger record with layers; the
// answer is cached under the pinned file's text. UI thread.
bool HasEmbeddedManifest(const Event& event);

// Forgets every cached answer of HasEmbeddedManifest.
void ClearEmbeddedManifestCache();

// The provenance of a session's source file: `path` the located media (empty when not found),
// `clipName` the clip's name in the session, which may carry a print stamp (empty when none). The
// embedded manifest wins over the embedded recipe, either over the ledger; the manifest passes on
// its events, layers, t0 and print id, so that a clip can be traced to the layer it holds. Any
// thread.
FileProvenance ReadFileProvenance(const std::string& path, const std::string& clipName,
                                  FileIdRegistry& registry = GetFileIdRegistry());

// The iXML text of the audio file at `path` (ReadIXMLChunk); empty when it is not a regular file,
// does not open as audio or has no chunk.
std::string ReadFileIXML(const std::string& path);

// RecoverFromLedger below GetLedgerUserFolder() into a fresh `info`, with the event times made
// relative to the record's t0. True when a print with layers was found.
bool RecoverRebasedFromLedger(const std::string& path, ProvenanceInfo& info, const std::string& nameHint,
                              FileIdRegistry& registry = GetFileIdRegistry());
