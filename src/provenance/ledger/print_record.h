#pragma once
// The print record: the JSON document that describes one print (its identity, the file, who made it
// where and when, its project and picture, the settings in force, and the events, layers and file
// references that produced it). The ledger stores one per print and the export sidecars copy it.
//
// Design note. The capture functions never read live state: the recorder runs on the export thread
// (or the caller's, for bounces and variations) while the UI thread goes on editing. The caller
// copies what a record needs where it is safe to read (the project fields and the application's
// settings on the UI thread when its job starts, the engine's values under its mutex) into plain
// records, and the capture functions fill the print's records from those copies. A PrintInfo and a
// PrintSessionSettings only point at such copies, which must outlive the record being built.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "project/reverb_settings.h"
#include "provenance/record/print_identity.h"

struct Event;
struct Layer;
struct MixEngine;
struct ProjectDocumentFields;
struct SoundLibrary;
struct TrackLayout;

// The settings that shaped a print, a snapshot taken once per recording pass.
struct PrintSessionSettings {
    std::int32_t scaleType = 0;
    std::int32_t scaleRoot = 0;
    std::int32_t pitchShiftProb = 0;
    std::int32_t freqShiftIntensity = 0;
    std::int32_t reverseProb = 0;
    bool normalizeLUFS = true;
    float maxEventDuration = 30.0f;
    std::int32_t alloyAlgorithm = 2;
    float alloyTransferDepth = 0.2f;
    float alloyAttackGraft = 0.03f;
    float alloyMicroPitch = 0.03f;
    std::int32_t alloyFilterBands = 10;
    float masterGain = 1.0f;
    float spatialAmount = 0.0f;
    float spatialDiffuse = 0.0f;
    std::int32_t spatialTargetLayout = 0;       // the export's WAV layout
    const TrackLayout* trackLayout = nullptr;   // none leaves "trackLayout" out
    const ReverbSettings* reverb = nullptr;     // none leaves "reverb" out
    std::string deliveryTemplate;               // empty, with an empty report, leaves "delivery" out
    std::string deliveryReport;
    std::int32_t sourceTracks = 0;
    std::int32_t deliveredTracks = 0;
    std::int32_t folds = 0;
    std::int32_t deferred = 0;
    std::vector<float> groupGains;              // one per live bus
    std::vector<std::string> libraryRoots;      // every palette's folder, in palette order
};

// The values of a print's settings that live outside the project document, copied by the caller
// where they are safe to read.
struct PrintLiveValues {
    float masterGain = 1.0f;
    std::vector<float> groupGains;         // the first busCount bus gains
    ReverbSettings reverb;
    float spatialAmount = 0.0f;
    float spatialDiffuse = 0.0f;
    std::int32_t exportWavLayout = 0;
    std::string deliveryTemplate;          // the delivery summary of the export being recorded;
    std::string deliveryReport;            // empty for bounces and variations
    std::int32_t sourceTracks = 0;
    std::int32_t deliveredTracks = 0;
    std::int32_t folds = 0;
    std::int32_t deferred = 0;
    std::vector<std::string> libraryRoots;
};

// What is known about one written file.
struct PrintInfo {
    std::string operation;      // "export_<kind>", "bounce" or "variation"
    std::string outputPath;
    std::string outputName;     // file name without folder and extension
    std::int32_t sampleRate = 48000;
    std::int32_t bitDepth = 24;
    std::int32_t channels = 2;
    std::string channelLayout = "stereo";
    float startTC = 0.0f;       // timeline time of the file's first sample
    float fps = 0.0f;
    float durationSec = 0.0f;
    std::int64_t frames = 0;
    std::string parentPrintId;
    std::string projectName;
    std::string projectUuid;    // reserved; always empty
    std::string projectPath;
    std::string videoPath;
    float videoStartTime = 0.0f;
    // A clip holds one layer of one event: its place in the record's own "results", so that a clip
    // matched through the ledger places only its event, from where that layer sounds. -1 for every
    // other kind of file.
    int clipLayer = -1;
    const std::vector<Event>* events = nullptr;             // none writes an empty array
    const std::vector<Layer>* layers = nullptr;             // none writes an empty "results" array
    const std::vector<std::string>* bannedFileIds = nullptr;
    const PrintSessionSettings* session = nullptr;          // none leaves "session" out
    std::string sessionPrintId;   // the export's session record, which holds what the file's own record
                                  // leaves out; empty for a record that holds it all
    std::int32_t sessionEventIndex = -1;  // a clip's event: its place in the session record's "events"
};

PrintInfo InitPrintInfo();

// The project part: projectPath and videoPath as given, projectName the file name of projectPath
// without extension ("Untitled" when it is empty), projectUuid empty, videoStartTime and fps.
void CaptureProjectInfo(PrintInfo& info, const std::string& projectPath, const std::string& videoPath,
                        float videoStartTime, float fps);

// The engine's master gain, its first busCount bus gains and its reverb settings. The caller holds
// engine.mutex (the reverb's writers hold it).
void CopyEngineValuesForPrint(const MixEngine& engine, int busCount, PrintLiveValues& live);
// The folder of every palette, empty ones included, in palette order. UI thread.
std::vector<std::string> CollectLibraryRoots(const SoundLibrary& library);

// The settings snapshot from a copy of the project's fields and the live values; trackLayout points at
// document.trackLayout and reverb at live.reverb.
PrintSessionSettings CaptureSessionSettings(const ProjectDocumentFields& document, const PrintLiveValues& live);

// The record text. A clip's record carries "clipLayer" before its settings. A record that names a
// session record ends with "sessionPrintId" and, for a
// clip, "sessionEventIndex"; its own "events" and "results" hold only the file's own (a clip's event
// and its layers, eventIdx counted in its own "events"), none for a file made of the whole session.
// createdUTC is FormatUtcTimestamp's form; outputHash the written file's content
// signature (0 when none was taken, and the member is left out); pcmHash the stored form of its PCM
// hash (written also when empty). "platform" names the system the program runs on. The "fileRefs" come
// from the registry.
std::string BuildPrintRecordJson(const PrintIdentity& identity, const PrintInfo& info, const std::string& createdUTC,
                                 std::uint64_t outputHash, std::uint64_t outputSize, const std::string& pcmHash,
                                 FileIdRegistry& registry = GetFileIdRegistry());
