#pragma once
// Recording prints in the ledger: the record file of each print, its index row, its source rows, and
// the sidecar of an export.
//
// Design note. A print passes through three durable states, each a superset of the one before: the
// record file is written (atomically, under records/<yyyy>/<mm>/<printId>.json), the index row is
// appended, the source rows are appended. A failure at any step leaves the earlier ones in place and
// is only printed: the record is the truth, the index files are caches that a rebuild regenerates,
// and the file that was written is never touched. RecordPrint holds ledgerMutex from start to end
// and the index lock around its appends (mutex first, then lock).
//
// The recorders read nothing live. The export job runs on its own thread and the bounce and the
// variations on the busy-task worker while the UI thread goes on editing, so each caller takes a
// PrintJobSnapshot when its job starts (the project's fields and the live values, copied where they
// are safe to read) and the recorders take events, layers, banned file ids and the settings from it.
// Identities are recorded only in the form NewPrintIdentity makes (HasPrintIdForm): the record
// file is named after the printId.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "provenance/ledger/print_record.h"
#include "provenance/record/exported_file.h"
#include "provenance/record/print_identity.h"

struct Event;
struct Layer;
struct ProjectDocumentFields;

// What a recording pass reads in place of live state: copies its caller took when its job started.
struct PrintJobSnapshot {
    std::string userFolder;                           // the per-user folder the ledger lives below
    const ProjectDocumentFields* document = nullptr;  // a copy: events, layers, banned file ids, settings
    PrintLiveValues live;
    std::string projectPath;
    std::string videoPath;
    float videoStartTime = 0.0f;
};

// Records one print. A file that opens as sound is recorded with the frame count of its header and
// the duration of those frames, in place of the info's. The printId when the record file was
// written (even if its rows were not), else empty; recordTextOut, when given, receives the record
// text once the file is written. Refuses an identity whose printId is not of the form
// NewPrintIdentity makes ("[Ledger] refusing to record: invalid print identity") and a missing
// ledger folder, writing nothing.
std::string RecordPrint(const std::string& userFolder, const PrintIdentity& identity, const PrintInfo& info,
                        std::string* recordTextOut = nullptr, FileIdRegistry& registry = GetFileIdRegistry());

// Records every file of an export whose path is not empty and whose identity has the printId form
// (others are passed over silently) as "<operationPrefix>_<kind>", then writes the export's
// sidecar beside the export (beside its AAF file when it wrote one). The number of files recorded.
//
// The session is recorded once per export, not once per file: a record of its own, operation
// "<operationPrefix>_session" with an identity of its own and no file, holds every event and layer,
// the file references and the whole settings. Each file's record names it ("sessionPrintId") and holds
// only what is the file's own: a clip its event and that event's layers, a file made of the whole
// session none; its settings leave the delivery report to the session record. So the records and the
// sidecar of an export grow with its files and its layers, never with their product. The session
// record is the sidecar's first record. When it cannot be written, each file's record holds the whole
// session as before.
// sidecarFailure, when given, receives the sidecar's path when it could not be written, else empty.
int RecordExportInLedger(const PrintJobSnapshot& job, const std::string& operationPrefix,
                         const std::string& exportFolder, const std::string& exportName,
                         const std::vector<ExportedFile>& files, std::string* sidecarFailure = nullptr);

// Records one rendered file (operation "bounce" or "variation") made from events and layers; the
// printId, or empty when nothing was recorded (an empty path or an invalid identity: no message).
std::string RecordRenderInLedger(const PrintJobSnapshot& job, const PrintIdentity& identity, const std::string& path,
                                 const std::string& operation, const std::vector<Event>& events,
                                 const std::vector<Layer>& layers, int sampleRate, int channels, int bitDepth,
                                 double durationSec, const std::string& parentPrintId);

// sampleRate x durationSec truncated toward zero: the frame count of a recorded file (0 for a
// negative or non-finite product, saturated at the 64-bit range).
std::int64_t RecordedFrameCount(int sampleRate, double durationSec);
