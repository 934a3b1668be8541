/*
 * Writes print records into the ledger and keeps its index and source tables in step. RecordPrint
 * is the shared path: under the ledger mutex it measures the written file, stores the record, then
 * appends the index and source rows. RecordExportInLedger calls it first for a session record
 * holding everything, then once per written file with a smaller record that names the session, and
 * finally passes the collected texts to a sidecar. RecordRenderInLedger records a single file with
 * the whole session inside its own record. Both work from a PrintJobSnapshot, whose document and
 * live values have to stay alive throughout the call, because the settings point into them.
 */
#include "provenance/ledger/print_recording.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "audio/source/sndfile_open.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/quick_file_hash.h"
#include "foundation/text_encoding.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_lock.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/pcm_hash.h"
#include "provenance/ledger/print_sources.h"
#include "provenance/ledger/prints_sidecar.h"

namespace {

// Seconds narrowed to the record's float, held to the float range (a plain conversion beyond it is undefined).
float SecondsAsFloat(double seconds) {
    // The bounds are widened to double so that the comparison happens before the narrowing: 1e40
    // seconds becomes FLT_MAX, about 3.4e38, and an ordinary length such as 2.5 passes unchanged.
    return static_cast<float>(std::clamp(seconds, double(-FLT_MAX), double(FLT_MAX)));
}

// The frame count and rate of a written sound file as its header gives them; false for a file that
// does not open as sound (an AAF, a missing file) or is no regular file (a fifo would block).
bool ReadWrittenLength(const std::string& path, std::int64_t& frames, int& rate) {
    SF_INFO header{};
    SNDFILE* file = OpenRegularSndFileForRead(path, header);
    if (file == nullptr) return false;
    sf_close(file);
    // A negative frame count or a rate below 1 is rejected before either output is touched. The
    // caller divides by the rate, and on false it keeps the planned length.
    if (header.frames < 0 || header.samplerate < 1) return false;
    frames = header.frames;
    rate = header.samplerate;
    return true;
}

const ProjectDocumentFields& SnapshotDocument(const PrintJobSnapshot& job) {
    // A job without a document reads as a default one. It is static because callers keep the
    // reference, and pointers to its members, after this function returns.
    static const ProjectDocumentFields empty;
    return job.document != nullptr ? *job.document : empty;
}

// A fresh PrintInfo with the project part of the snapshot.
PrintInfo SnapshotPrintInfo(const PrintJobSnapshot& job) {
    PrintInfo info = InitPrintInfo();
    CaptureProjectInfo(info, job.projectPath, job.videoPath, job.videoStartTime, SnapshotDocument(job).fps);
    return info;
}

void AppendSourceRows(const std::string& sourcesPath, const std::string& printId,
                      const std::vector<PrintSource>& sources) {
    for (const PrintSource& source : sources) {
        AppendLineToFile(sourcesPath, FormatPrintSourceRow(printId, source.fileId, source.hash,
                                                           std::to_string(source.size), source.role,
                                                           source.libraryRoot, source.path));
    }
}

}  // namespace

std::int64_t RecordedFrameCount(int sampleRate, double durationSec) {
    // The product is cut toward zero, not rounded: 48000 Hz for 1.5 s gives 72000 frames, while
    // 44100 Hz for 0.00001 s gives 0.441 and so 0.
    const double frames = std::trunc(double(sampleRate) * durationSec);
    // Written as a negated comparison so that NaN, for which each comparison is false, also
    // returns 0 along with zero and negative lengths.
    if (!(frames > 0.0)) return 0;
    // As a double this constant rounds up to 2^63, one more than INT64_MAX, so anything reaching
    // it, infinity included, would overflow the cast below and is held at the maximum.
    if (frames >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<std::int64_t>(frames);
}

// Returns the print's id once the record file is written, or an empty string if anything before
// that fails. Trouble with the index or source rows doesn't change the result, because the record
// itself already exists by then. The text is handed out through recordTextOut only after a
// successful write; on failure that string is left as it was.
std::string RecordPrint(const std::string& userFolder, const PrintIdentity& identity, const PrintInfo& info,
                        std::string* recordTextOut, FileIdRegistry& registry) {
    if (!HasPrintIdForm(identity.printId)) {
        std::printf("[Ledger] refusing to record: invalid print identity\n");
        return {};
    }
    // Held to the end of the function, so prints recorded by different threads of this program go
    // one after another. A std::mutex can't be locked twice by one thread, so callers must not
    // already hold it.
    std::lock_guard<std::mutex> writers(ledgerMutex);
    const std::string ledgerFolder = GetPrintsDir(userFolder);
    if (ledgerFolder.empty()) {
        std::printf("[Ledger] no app data dir - print not recorded\n");
        return {};
    }
    // Taken once and used for the record's path, its text and its index row, so the three can't
    // disagree when the clock moves on between them.
    const std::string createdUTC = FormatUtcTimestamp();
    const std::string recordPath = MakeRecordPath(identity.printId, createdUTC);
    const std::string fullPath = ledgerFolder + "/" + recordPath;
    std::string folderError;
    if (!CreateRecordFolders(ledgerFolder, recordPath, folderError)) {
        std::printf("[Ledger] cannot create records dir: %s\n", folderError.c_str());
        return {};
    }

    std::uint64_t signature = 0;
    std::uint64_t size = 0;
    std::string pcmHash;
    // A sound file's record carries its own length, whatever its writer planned: the frames its
    // header holds and the duration they last.
    PrintInfo recorded = info;
    // A session record has no output path and skips all of this: its signature and size stay 0,
    // its PCM hash stays empty, and its length stays as the caller gave it.
    if (!info.outputPath.empty()) {
        // Both values are reset on failure because the call may have set one of them. A zero
        // signature leaves "outputHash" out of the record and empty in the index row.
        if (!QuickFileHash(info.outputPath, signature, size)) signature = size = 0;
        pcmHash = FormatPcmHash(HashPcm(info.outputPath));
        std::int64_t frames = 0;
        int rate = 0;
        if (ReadWrittenLength(info.outputPath, frames, rate)) {
            // Only the length is replaced. A 96000-frame file at 48000 Hz records 2 seconds even
            // if the plan said 2.1; for a file that doesn't open as sound, the planned values
            // stand.
            recorded.frames = frames;
            recorded.durationSec = SecondsAsFloat(static_cast<double>(frames) / rate);
        }
    }
    const std::string recordText =
        BuildPrintRecordJson(identity, recorded, createdUTC, signature, size, pcmHash, registry);
    if (!WriteFileAtomic(fullPath, recordText)) {
        std::printf("[Ledger] record write FAILED: %s\n", fullPath.c_str());
        return {};
    }
    if (recordTextOut != nullptr) *recordTextOut = recordText;

    // Taken only after the record is on disk, and kept until the function returns, so it covers
    // the headers, the index row and the source rows together without being held during the slower
    // hashing.
    LedgerIndexLock indexLock(ledgerFolder);
    const std::string indexPath = GetPrintIndexPath(userFolder);
    const std::string sourcesPath = GetPrintSourcesPath(userFolder);
    EnsureTsvHeader(indexPath, kPrintIndexHeader);
    EnsureTsvHeader(sourcesPath, kPrintSourcesHeader);

    PrintIndexRow row;
    row.printId = identity.printId;
    row.printToken = identity.printToken;
    row.createdUTC = createdUTC;
    row.operation = info.operation;
    row.outputName = info.outputName;
    row.outputPath = info.outputPath;
    // The measured duration goes into the row, not the planned one, so that the index agrees with
    // the record it points to.
    row.durationSec = recorded.durationSec;
    row.startTC = info.startTC;
    row.sampleRate = info.sampleRate;
    row.channels = info.channels;
    row.channelLayout = info.channelLayout;
    row.projectName = info.projectName;
    row.projectUuid = info.projectUuid;
    row.parentPrintId = info.parentPrintId;
    row.outputHash = signature != 0 ? FormatHex64(signature) : std::string();
    row.pcmHash = pcmHash;
    // The path is relative to the ledger folder, not the full path used for writing.
    row.recordPath = recordPath;
    if (!AppendLineToFile(indexPath, FormatPrintIndexRow(row))) {
        std::printf("[Ledger] index append failed (record is safe; rebuild will heal)\n");
    }

    static const std::vector<Event> noEvents;
    static const std::vector<Layer> noLayers;
    static const std::vector<std::string> noRoots;
    // Sources are collected from the lists of this print alone. A clip that names a session record
    // lists its own event's sources, while the session's rows carry those of the whole document.
    const std::vector<PrintSource> sources = CollectPrintSources(
        info.layers != nullptr ? *info.layers : noLayers, info.events != nullptr ? *info.events : noEvents,
        info.session != nullptr ? info.session->libraryRoots : noRoots, registry);
    AppendSourceRows(sourcesPath, identity.printId, sources);
    std::printf("[Ledger] recorded %s (%s) - %d sources \u2192 %s\n", identity.printToken.c_str(),
                info.operation.c_str(), int(sources.size()), recordPath.c_str());
    return identity.printId;
}

// Returns how many of the files were recorded; the session record isn't counted. A file with no
// path or a malformed id is skipped, and one whose recording fails doesn't stop the rest. The
// sidecar's outcome is reported only through sidecarFailure, which is cleared first and receives
// the intended path when that write fails.
int RecordExportInLedger(const PrintJobSnapshot& job, const std::string& operationPrefix,
                         const std::string& exportFolder, const std::string& exportName,
                         const std::vector<ExportedFile>& files, std::string* sidecarFailure) {
    if (sidecarFailure != nullptr) sidecarFailure->clear();
    if (files.empty()) return 0;
    const auto recordable = [](const ExportedFile& file) {
        return !file.path.empty() && HasPrintIdForm(file.print.printId);
    };
    const ProjectDocumentFields& document = SnapshotDocument(job);
    const PrintSessionSettings session = CaptureSessionSettings(document, job.live);
    std::vector<std::string> recordTexts;
    std::string sessionPrintId;
    // The session record comes first because each file's record has to name its id. It isn't made
    // when no file can be recorded, which would leave a session that nothing refers to.
    if (std::any_of(files.begin(), files.end(), recordable)) {
        PrintInfo info = SnapshotPrintInfo(job);
        info.operation = operationPrefix + "_session";
        info.outputName = exportName;
        // This record describes no sound file, so the stereo defaults of a fresh PrintInfo are
        // removed.
        info.channels = 0;
        info.channelLayout.clear();
        info.events = &document.events;
        info.layers = &document.layers;
        info.bannedFileIds = &document.bannedFileIds;
        info.session = &session;
        std::string text;
        sessionPrintId = RecordPrint(job.userFolder, NewPrintIdentity(), info, &text);
        if (!sessionPrintId.empty()) recordTexts.push_back(std::move(text));
    }
    // What a file's own record keeps of the settings: the delivery report, which grows with the
    // session, stays in the session record.
    PrintSessionSettings fileSettings = session;
    // Clearing both texts drops the whole "delivery" object from the file records, its counts
    // included; all the other settings are kept.
    fileSettings.deliveryTemplate.clear();
    fileSettings.deliveryReport.clear();
    // The layers of each event, found once rather than once per clip.
    std::vector<std::vector<std::size_t>> layersOfEvent(document.events.size());
    // Layers with event indices 0, 1, 1 and -1 give the lists {0} and {1, 2}; the last is left out
    // because it belongs to no event. Each list keeps the document's layer order.
    for (std::size_t i = 0; i < document.layers.size(); ++i) {
        const int owner = document.layers[i].eventIdx;
        if (owner >= 0 && std::size_t(owner) < layersOfEvent.size()) layersOfEvent[std::size_t(owner)].push_back(i);
    }

    std::string sidecarFolder;
    int count = 0;
    std::vector<Event> ownEvents;
    std::vector<Layer> ownLayers;
    for (const ExportedFile& file : files) {
        if (!recordable(file)) continue;
        PrintInfo info = SnapshotPrintInfo(job);
        info.operation = operationPrefix + "_" + file.kind;
        info.outputPath = file.path;
        info.outputName = PathStem(file.path);
        info.sampleRate = file.sampleRate;
        info.bitDepth = file.bitDepth;
        info.channels = file.channels;
        info.channelLayout = file.channelLayout;
        info.startTC = SecondsAsFloat(file.start);
        info.durationSec = SecondsAsFloat(file.duration);
        info.frames = RecordedFrameCount(file.sampleRate, file.duration);
        // The two lists are reused for each file. That works because info only points at them
        // until RecordPrint returns, within the same pass of the loop.
        ownEvents.clear();
        ownLayers.clear();
        if (sessionPrintId.empty()) {
            // No session record to name: the file's record holds the whole session itself.
            info.events = &document.events;
            info.layers = &document.layers;
            info.bannedFileIds = &document.bannedFileIds;
            info.session = &session;
            // The record holds the document's full layer list here, so the clip's index is valid
            // as it stands and needs no renumbering.
            if (file.layerIndex >= 0 && std::size_t(file.layerIndex) < document.layers.size()) {
                info.clipLayer = file.layerIndex;
            }
        } else {
            info.sessionPrintId = sessionPrintId;
            info.session = &fileSettings;
            if (file.eventIndex >= 0 && std::size_t(file.eventIndex) < document.events.size()) {
                info.sessionEventIndex = file.eventIndex;
                ownEvents.push_back(document.events[std::size_t(file.eventIndex)]);
                for (const std::size_t layer : layersOfEvent[std::size_t(file.eventIndex)]) {
                    // The position is taken before the layer is appended, when the list's size
                    // equals the index it will get. For an event with layers {4, 5, 6} and a clip
                    // of layer 5, clipLayer becomes 1. If the layer isn't among the event's own,
                    // clipLayer stays -1.
                    if (int(layer) == file.layerIndex) info.clipLayer = int(ownLayers.size());
                    ownLayers.push_back(document.layers[layer]);
                    // The record's own "events" holds just this one event, so its layers must
                    // point at place 0 and no longer at its place in the document.
                    ownLayers.back().eventIdx = 0;
                }
            }
            info.events = &ownEvents;
            info.layers = &ownLayers;
        }
        std::string text;
        if (RecordPrint(job.userFolder, file.print, info, &text).empty()) continue;
        ++count;
        recordTexts.push_back(std::move(text));
        // When an AAF was recorded, the sidecar goes beside it instead of into the export folder;
        // with several, the last one decides.
        if (file.kind == "aaf") sidecarFolder = PathParent(file.path);
    }
    if (count != int(files.size())) {
        std::printf("[Ledger] recorded %d of %d written file(s)\n", count, int(files.size()));
    }
    if (count > 0 && !exportFolder.empty()) {
        // The name falls back in steps: the export's own name, then the folder's last part
        // ("/out/Mix" gives "Mix"), then a fixed name if that is empty too.
        std::string name = exportName;
        if (name.empty()) name = PathFileName(exportFolder);
        if (name.empty()) name = "Quorvane";
        const std::string folder = sidecarFolder.empty() ? exportFolder : sidecarFolder;
        if (!WritePrintsSidecar(folder, name, recordTexts) && sidecarFailure != nullptr) {
            *sidecarFailure = folder + "/" + name + kSidecarSuffix;
        }
    }
    return count;
}

// The events and layers come from the caller, not from the job's document, which supplies only
// settings, frame rate and banned ids. There is no session record to name, so this one record
// holds everything. An empty path or an id of the wrong length returns an empty string before any
// work is done.
std::string RecordRenderInLedger(const PrintJobSnapshot& job, const PrintIdentity& identity, const std::string& path,
                                 const std::string& operation, const std::vector<Event>& events,
                                 const std::vector<Layer>& layers, int sampleRate, int channels, int bitDepth,
                                 double durationSec, const std::string& parentPrintId) {
    if (path.empty() || identity.printId.size() != 2 * kPrintIdBytes) return {};
    const ProjectDocumentFields& document = SnapshotDocument(job);
    const PrintSessionSettings session = CaptureSessionSettings(document, job.live);
    PrintInfo info = SnapshotPrintInfo(job);
    info.operation = operation;
    info.outputPath = path;
    info.outputName = PathStem(path);
    info.sampleRate = sampleRate;
    info.bitDepth = bitDepth;
    info.channels = channels;
    info.channelLayout = channels >= 2 ? "stereo" : "mono";
    info.durationSec = SecondsAsFloat(durationSec);
    // This is the planned length; RecordPrint replaces it, and the duration, with what the file's
    // header says if the file opens as sound.
    info.frames = RecordedFrameCount(sampleRate, durationSec);
    info.parentPrintId = parentPrintId;
    info.events = &events;
    info.layers = &layers;
    info.bannedFileIds = &document.bannedFileIds;
    info.session = &session;
    return RecordPrint(job.userFolder, identity, info);
}
