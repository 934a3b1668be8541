#include "app/engine/export_job_run.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "aaf/write/aaf_export.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_eviction.h"
#include "audio/mix/voice_maps.h"
#include "audio/source/render_preferences.h"
#include "export/job/wav_export.h"
#include "export/plan/delivery_plan.h"
#include "export/render/delivery_plan_build.h"
#include "export/render/loudness_normalise.h"
#include "export/wav/export_failure.h"
#include "export/wav/export_folder.h"
#include "export/wav/export_targets.h"
#include "export/wav/ixml_document.h"
#include "foundation/app_version.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/thrown_error.h"
#include "project/project_document.h"
#include "project/sounding_time.h"
#include "project/source_relink.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/ledger/print_recording.h"
#include "provenance/ledger/print_supersede.h"

namespace {

constexpr float kNoStart = 1e29f;

using JobInputs = ExportJobInputs;

// The sources relinked and the document's fields copied, on the thread that edits events, scenes
// and settings (see the header).
void CopyDocumentFields(JobInputs& inputs) {
    RelinkLayerSources(gDoc);
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    inputs.document = static_cast<const ProjectDocumentFields&>(gDoc);
}

// The rest of the inputs on the worker, once the Voices are bound and restored: the layers again
// (they change only under their mutex) and the engine values.
void TakeJobInputs(const ExportJobSettings& settings, JobInputs& inputs) {
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        inputs.document.layers = gDoc.layers;
    }
    {
        std::lock_guard<std::mutex> engineLock(gEngine.mutex);
        CopyEngineValuesForPrint(gEngine, LiveBusCount(inputs.document.trackLayout), inputs.live);
    }
    inputs.live.spatialAmount = spatialAmount.load();
    inputs.live.spatialDiffuse = spatialDiffuse.load();
    inputs.live.exportWavLayout = settings.exportWavLayout;
    inputs.live.libraryRoots = settings.libraryRoots;
}

// The description of an event's iXML: its preset name, else its user shape's, else its shape's.
std::string EventDescription(const ProjectDocumentFields& document, const Event& event) {
    if (event.presetName[0] != '\0') return event.presetName;
    const int shape = event.userShapeIdx;
    if (shape >= 0 && shape < static_cast<int>(document.userShapes.size())) {
        return document.userShapes[static_cast<std::size_t>(shape)].name;
    }
    return EventShapeName(event.shape);
}

// The iXML of a file holding event i: its description and a manifest of the event's layers whose
// times count from t0, or from the event's earliest layer start when t0 is kNoStart.
std::string EventIXML(const ProjectDocumentFields& document, std::size_t i, float t0) {
    const std::vector<Event>& events = document.events;
    Event copy = events[i];
    copy.time = 0.0f;
    const std::string host = BuildExportIXML({copy}, EventDescription(document, events[i]));
    std::vector<Layer> layers;
    float earliest = kNoStart;
    for (const Layer& layer : document.layers) {
        if (layer.eventIdx != static_cast<int>(i)) continue;
        layers.push_back(layer);
        earliest = std::min(earliest, layer.startTime);
    }
    if (layers.empty()) return host;
    if (t0 >= kNoStart) t0 = earliest;
    if (t0 >= kNoStart) t0 = 0.0f;
    return BuildIXMLWithManifest(host, {events[i]}, layers, document.bannedFileIds, t0, "", {static_cast<int>(i)});
}

std::vector<std::string> BuildPerEventIXML(const ProjectDocumentFields& document) {
    std::vector<std::string> texts(document.events.size());
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = EventIXML(document, i, kNoStart);
    return texts;
}

// One text per layer for the clips: a clip holds one layer and begins where that layer sounds, so its
// manifest counts from there, and a clip placed on a timeline puts each layer of its event back
// where the clip is; empty for a layer of no event.
std::vector<std::string> BuildPerClipIXML(const ProjectDocumentFields& document) {
    std::vector<std::string> texts(document.layers.size());
    for (std::size_t l = 0; l < texts.size(); ++l) {
        const Layer& layer = document.layers[l];
        if (layer.eventIdx < 0 || layer.eventIdx >= static_cast<int>(document.events.size())) continue;
        texts[l] = EventIXML(document, static_cast<std::size_t>(layer.eventIdx),
                             static_cast<float>(LayerSoundingStart(layer)));
    }
    return texts;
}

std::string BuildSessionIXML(const ProjectDocumentFields& document, const ExportJobSettings& settings) {
    const float t0 = settings.workIn >= 0.0f && settings.workIn < settings.workOut ? settings.workIn : 0.0f;
    std::vector<Event> shifted = document.events;
    for (Event& event : shifted) event.time -= t0;
    const std::string host = BuildExportIXML(shifted, settings.baseName);
    return BuildIXMLWithManifest(host, document.events, document.layers, document.bannedFileIds, t0, "", {});
}

// Names in the log every layer the delivery folds into a comp or leaves out.
void LogFoldsAndDeferred(const DeliveryPlan& plan) {
    const auto valid = [&](int index) { return index >= 0 && index < static_cast<int>(plan.layers.size()); };
    for (const Fold& fold : plan.folds) {
        if (!valid(fold.comp)) continue;
        const std::string& comp = plan.layers[static_cast<std::size_t>(fold.comp)].name;
        for (const int member : fold.members) {
            if (!valid(member)) continue;
            const std::string& name = plan.layers[static_cast<std::size_t>(member)].name;
            std::printf("[Delivery] %s folded into %s (%s)\n", name.c_str(), comp.c_str(),
                        fold.strategy ? fold.strategy : "");
        }
    }
    for (const Layer& layer : plan.layers) {
        if (layer.foldState != kFoldDeferred) continue;
        std::printf("[Delivery] %s did not fit - not delivered\n", layer.name.c_str());
    }
}

// The plan's first layers are the session's, index for index.
bool PlanAligned(const DeliveryPlan& plan, const std::vector<Layer>& layers) {
    if (plan.layers.size() < layers.size()) return false;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        if (plan.layers[k].id != layers[k].id) return false;
    }
    return true;
}

DeliveryPlan UnfittedPlan(const ProjectDocumentFields& document, const ExportJobSettings& settings) {
    DeliveryPlan plan;
    plan.layers = document.layers;
    plan.sessionLayerCount = static_cast<int>(document.layers.size());
    plan.layout = document.trackLayout;
    plan.busNames = settings.busNames;
    return plan;
}

// The iXML of every comp: its members as the session has them, with their events.
void BuildCompManifests(DeliveryPlan& plan, const ProjectDocumentFields& document) {
    const int sessionCount = static_cast<int>(document.layers.size());
    const int planCount = static_cast<int>(plan.layers.size());
    const int eventCount = static_cast<int>(document.events.size());
    for (const Fold& fold : plan.folds) {
        if (fold.members.empty() || fold.comp < 0 || fold.comp >= planCount ||
            plan.layers[static_cast<std::size_t>(fold.comp)].foldState != kFoldComp) {
            continue;
        }
        std::vector<Layer> members;
        float t0 = kNoStart;
        for (int index : fold.members) {
            if (index < 0 || index >= planCount) continue;
            members.push_back(index < sessionCount ? document.layers[static_cast<std::size_t>(index)]
                                                   : plan.layers[static_cast<std::size_t>(index)]);
            t0 = std::min(t0, members.back().startTime);
        }
        if (members.empty()) continue;
        std::vector<Event> events;
        std::vector<int> indices;
        for (const Layer& member : members) {
            const int e = member.eventIdx;
            if (e < 0 || e >= eventCount || std::find(indices.begin(), indices.end(), e) != indices.end()) continue;
            indices.push_back(e);
            events.push_back(document.events[static_cast<std::size_t>(e)]);
        }
        if (t0 > kNoStart) t0 = 0.0f;
        std::vector<Event> shifted = events;
        for (Event& event : shifted) event.time -= t0;
        const std::string host = BuildExportIXML(shifted, plan.layers[static_cast<std::size_t>(fold.comp)].name);
        plan.compManifests[fold.comp] =
            BuildIXMLWithManifest(host, events, members, document.bannedFileIds, t0, "", indices);
    }
}

bool RunAafStep(const ExportJobSettings& settings, const DeliveryPlan& plan, const JobInputs& inputs,
                const std::vector<std::string>& perEventIXML, const std::string& sessionIXML,
                std::vector<ExportedFile>& files, std::vector<std::string>& notes) {
    AafExportArgs args;
    args.outDir = settings.outDir;
    args.layers = &plan.layers;
    args.engine = &gEngine;
    args.sampleRate = settings.sampleRate;
    args.busNames = plan.fitted ? plan.busNames : settings.busNames;
    args.withHandles = settings.aafHandles;
    args.handleDuration = settings.handles;
    args.snapToFrames = settings.aafSnapToFrames;
    args.fps = settings.fps;
    args.events = &inputs.document.events;
    args.userShapes = &inputs.document.userShapes;
    args.exportMarkers = settings.aafMarkers;
    args.startTC = static_cast<float>(settings.startTC);
    args.volumeAutomation = settings.aafVolAuto;
    args.workIn = settings.workIn;
    args.workOut = settings.workOut;
    args.reverbStem = settings.reverbStem;
    args.reverbSettings = &inputs.live.reverb;
    args.duration = settings.duration;
    args.fillVirtual = settings.aafFillVirtual;
    args.sourceChannels = settings.aafSourceChannels;
    args.baseName = settings.baseName;
    args.perEventIXML = &perEventIXML;
    args.sessionIXML = &sessionIXML;
    args.exportedFiles = &files;
    args.notes = &notes;
    args.appVersion = AppVersion;
    args.compVoices = plan.compVoices.empty() ? nullptr : &plan.compVoices;
    args.compManifests = plan.compManifests.empty() ? nullptr : &plan.compManifests;
    args.layout = plan.fitted ? &plan.layout : nullptr;
    args.multichannelTracks = settings.aafMultichannelTracks;
    return ExportAAF(args);
}

// Writes the enabled WAV kinds in order; the number of files written. Each kind that failed is
// added to `failedKinds` as "<kind>: <its own reason>"; the run's first reason stays the first.
int RunWavSteps(const ExportJobSettings& settings, const DeliveryPlan& plan, const JobInputs& inputs,
                const std::vector<std::string>& perEventIXML, const std::string& sessionIXML,
                std::vector<ExportedFile>& files, ExportJob& job, std::vector<std::string>& failedKinds,
                std::vector<std::string>* plannedPaths = nullptr,
                const std::vector<std::string>* perClipIXML = nullptr) {
    struct KindStep {
        bool on;
        int kind;
        const char* status;
        const char* name;
    };
    const KindStep steps[] = {{settings.wavMixdown, kExportMixdown, "Exporting mix\u2026", "mixdown"},
                              {settings.wavStems, kExportStems, "Exporting stems\u2026", "stems"},
                              {settings.wavTracks, kExportTracks, "Exporting tracks\u2026", "tracks"},
                              {settings.wavClips, kExportClips, "Exporting clips\u2026", "clips"}};
    std::string firstReason = ExportFailureReason();
    const bool reverbOn = inputs.live.reverb.enabled;
    bool reverbStemPending = settings.reverbStem;
    UniqueNames folderNames;  // one table for every file the kinds put in the export folder
    int count = 0;
    for (const KindStep& step : steps) {
        if (!step.on) continue;
        if (plannedPaths == nullptr) SetExportStatusText(job, step.status);
        WavExportOptions options;
        options.kind = step.kind;
        options.applyMasterGain = true;
        options.outputFormat = settings.exportWavLayout;
        options.startTC = static_cast<float>(settings.startTC);
        if (step.kind != kExportMixdown && reverbStemPending) {
            options.reverbStem = true;
            reverbStemPending = false;
        }
        options.reverb = reverbOn ? &inputs.live.reverb : nullptr;
        options.exportName = settings.baseName;
        options.lufsNormalise = step.kind == kExportMixdown && settings.exportWavLUFSIndex > 0;
        options.lufsTarget = ExportLUFSTarget(settings.exportWavLUFSIndex);
        options.spatialAmount = inputs.live.spatialAmount;
        options.spatialDiffuse = inputs.live.spatialDiffuse;
        options.channelOrderFallback = channelOrderFallback.load();
        options.deliveryFitted = plan.fitted;
        options.perEventIXML = &perEventIXML;
        options.perClipIXML = perClipIXML;
        options.sessionIXML = &sessionIXML;
        options.embedPrintToken = settings.embedPrintToken;
        options.appVersion = AppVersion;
        options.exportedFiles = &files;
        options.folderNames = &folderNames;
        options.plannedPaths = plannedPaths;
        // Each kind's own reason: a kind that returns nothing with a reason failed; without one it
        // had nothing to write.
        ClearExportFailureReason();
        const int written = ExportWAV(settings, plan, gEngine, settings.sampleRate, plan.layout, settings.duration,
                                      options, settings.workIn, settings.workOut);
        const std::string reason = ExportFailureReason();
        if (written == 0 && !reason.empty()) failedKinds.push_back(std::string(step.name) + ": " + reason);
        if (firstReason.empty()) firstReason = reason;
        count += written;
    }
    ClearExportFailureReason();
    SetExportFailureReason(firstReason);
    return count;
}

// The files the run's names would replace, asked about once before anything is written (see
// export_targets.h): the AAF, the WAV kinds' files as a planning run names them, and the delivery
// report. With print tokens in the names, only the AAF and the report can meet an earlier file.
std::vector<std::string> TakenNames(const ExportJobSettings& settings, const DeliveryPlan& plan,
                                    const JobInputs& inputs, ExportJob& job) {
    std::vector<std::string> paths;
    const std::string sessionName = ExportSessionName(settings.baseName, settings.outDir);
    if (settings.formatAAF && !sessionName.empty()) {
        paths.push_back(settings.outDir + "/" + sessionName + "/" + sessionName + ".aaf");
    }
    if (settings.formatWAV && !settings.embedPrintToken) {
        ExportJobSettings wavSettings = settings;
        wavSettings.outDir = ExportDeliveryFolder(settings);
        const std::vector<std::string> noTexts;
        const std::string noText;
        std::vector<ExportedFile> noFiles;
        std::vector<std::string> noKinds;
        RunWavSteps(wavSettings, plan, inputs, noTexts, noText, noFiles, job, noKinds, &paths);
    }
    if (plan.fitted && !plan.report.empty()) {
        const std::string folder =
            settings.formatAAF && !sessionName.empty() ? settings.outDir + "/" + sessionName : settings.outDir;
        paths.push_back(folder + "/" + settings.baseName + " delivery.txt");
    }
    std::vector<std::string> taken;
    for (const std::string& path : paths) {
        if (ExportNameTaken(path)) taken.push_back(path);
    }
    return taken;
}

// The delivery report: the fit's, when the plan was fitted, and a section naming every layer or clip
// the AAF left out or cut; empty when there is neither.
std::string DeliveryReportText(const DeliveryPlan& plan, const std::vector<std::string>& aafNotes) {
    std::string report = plan.fitted ? plan.report : std::string();
    if (aafNotes.empty()) return report;
    report += report.empty() ? "" : "\n";
    report += "Left out of the AAF or cut\n";
    for (const std::string& line : aafNotes) report += "  " + line + "\n";
    return report;
}

// The folder of the first AAF file written, else the folder the export delivers into (the one that
// took its WAVs), so that the report lies beside what it describes.
std::string ReportFolder(const std::vector<ExportedFile>& files, const std::string& deliveryFolder) {
    for (const ExportedFile& file : files) {
        std::string name = PathFileName(file.path);
        name = name.substr(0, name.find(':'));
        std::string extension = PathExtension(name);
        for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extension == ".aaf") return PathParent(file.path);
    }
    return deliveryFolder;
}

// The report with its lines ended by CR LF, replacing any old file. False (logged) when it could not
// be written.
bool WriteDeliveryReportFile(const std::string& path, const std::string& report) {
    std::string text;
    text.reserve(report.size() + report.size() / 32);
    for (char c : report) {
        if (c == '\n') text += '\r';
        text += c;
    }
    if (WriteFileAtomic(path, text)) return true;
    std::printf("[Export] cannot write the delivery report %s\n", path.c_str());
    return false;
}

// Records the written files and marks the earlier prints of the files the user let it replace as
// superseded by the new ones; what the window should hear of it (a sidecar that could not be
// written), else empty.
std::string RecordInLedger(const ExportJobSettings& settings, const PrintDeliverySummary& summary, JobInputs& inputs,
                           const std::vector<ExportedFile>& files, const std::vector<std::string>& replaced,
                           ExportJob& job) {
    std::string note;
    if (!files.empty()) {
        SetExportStatusText(job, "Recording provenance\u2026");
        PrintJobSnapshot snapshot;
        snapshot.userFolder = settings.userFolder;
        snapshot.document = &inputs.document;
        snapshot.live = inputs.live;
        snapshot.live.deliveryTemplate = summary.deliveryTemplate;
        snapshot.live.deliveryReport = summary.report;
        snapshot.live.sourceTracks = summary.sourceTracks;
        snapshot.live.deliveredTracks = summary.deliveredTracks;
        snapshot.live.folds = summary.folds;
        snapshot.live.deferred = summary.deferred;
        snapshot.projectPath = settings.projectPath;
        snapshot.videoPath = settings.videoPath;
        snapshot.videoStartTime = settings.videoStartTime;
        std::string sidecarFailure;
        // The sidecar goes where the files went, also when the AAF beside them failed.
        RecordExportInLedger(snapshot, "export", ExportDeliveryFolder(settings), settings.baseName, files,
                             &sidecarFailure);
        if (!sidecarFailure.empty()) note = kSidecarNotWrittenNote + PathFileName(sidecarFailure);
        std::vector<ReplacedPrintFile> replacedFiles;
        for (const ExportedFile& file : files) {
            if (std::find(replaced.begin(), replaced.end(), file.path) == replaced.end()) continue;
            replacedFiles.push_back({file.path, file.print.printId});
        }
        MarkSupersededPrints(settings.userFolder, replacedFiles);
    }
    return note;
}

}  // namespace

PrintDeliverySummary SummarisePrintDelivery(const DeliveryPlan& plan) {
    PrintDeliverySummary summary;
    summary.deliveryTemplate = plan.fitted ? "bus declarations" : "";
    summary.report = plan.fitted ? plan.report : "";
    summary.sourceTracks = plan.sourceTracks;
    summary.deliveredTracks = plan.deliveredTracks;
    summary.folds = static_cast<int>(plan.folds.size());
    summary.deferred = plan.deferred;
    return summary;
}

std::string ExportVerdictText(bool aafFailed, int files, const DeliveryPlan& plan, const std::string& reason,
                              const std::vector<std::string>& failedKinds) {
    char text[256];
    const char* plural = files == 1 ? "" : "s";
    std::string kinds;
    for (const std::string& kind : failedKinds) kinds += (kinds.empty() ? "" : "; ") + kind;
    if (aafFailed && !kinds.empty()) {
        std::snprintf(text, sizeof text, "AAF export FAILED - %d WAV%s written - %s - %s", files, plural,
                      reason.c_str(), kinds.c_str());
    } else if (files > 0 && !kinds.empty()) {
        std::snprintf(text, sizeof text, "Export FAILED - %d file%s written - %s", files, plural, kinds.c_str());
    } else if (aafFailed && !reason.empty()) {
        std::snprintf(text, sizeof text, "AAF export FAILED - %d WAV%s written - %s", files, plural, reason.c_str());
    } else if (aafFailed) {
        std::snprintf(text, sizeof text, "AAF export FAILED - %d WAV%s written", files, plural);
    } else if (files > 0 && plan.deferred >= 1) {
        std::snprintf(text, sizeof text, "Export complete - %d file%s, %d LAYER%s DID NOT FIT", files, plural,
                      plan.deferred, plan.deferred == 1 ? "" : "S");
    } else if (files > 0 && plan.fitted) {
        const int folds = static_cast<int>(plan.folds.size());
        std::snprintf(text, sizeof text, "Export complete - %d file%s, %d \u2192 %d tracks, %d fold%s", files, plural,
                      plan.sourceTracks, plan.deliveredTracks, folds, folds == 1 ? "" : "s");
    } else if (files > 0) {
        std::snprintf(text, sizeof text, "Export complete - %d file%s", files, plural);
    } else if (!reason.empty()) {
        std::snprintf(text, sizeof text, "Export FAILED - no files were written - %s", reason.c_str());
    } else {
        std::snprintf(text, sizeof text, "Export FAILED - no files were written");
    }
    return text;
}

namespace {

// The run itself; what it writes is listed in `files` as it goes, for the worker's edge to remove
// should anything throw.
void RunExportSteps(const ExportJobSettings& settings, ExportJob& job, JobInputs& inputs,
                    std::vector<ExportedFile>& files) {
    // With the AAF on, its session folder takes every file of the export: when it is there already
    // as a link, nothing is tidied, asked about or written through it. (A file at its name fails
    // each kind by name further on.)
    const std::string delivery = ExportDeliveryFolder(settings);
    struct stat deliveryStatus {};
    if (delivery != settings.outDir && ::lstat(delivery.c_str(), &deliveryStatus) == 0 &&
        S_ISLNK(deliveryStatus.st_mode) && ExportSubfolderRefused(delivery)) {
        SetExportStatusText(job, ExportVerdictText(false, 0, DeliveryPlan{}, ExportFailureReason()));
        FinishExportJob(job, true);
        return;
    }
    // What a killed export into this folder left goes first; this run's own note says where it
    // writes until it has ended, for the next start should it be killed in turn.
    RemoveDeadExportTemporaries(settings.outDir, settings.baseName);
    if (ExportDeliveryFolder(settings) != settings.outDir) {
        RemoveDeadExportTemporaries(ExportDeliveryFolder(settings), settings.baseName);
    }
    const std::string note = BeginExportNote(settings.userFolder, settings.outDir, settings.baseName);
    RebindVoicesToLayers();
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        RestoreEvictedVoices(gEngine, gDoc.layers);
    }
    TakeJobInputs(settings, inputs);
    const ProjectDocumentFields& document = inputs.document;

    const std::vector<std::string> perEventIXML = BuildPerEventIXML(document);
    const std::string sessionIXML = BuildSessionIXML(document, settings);

    SetExportStatusText(job, "Fitting to delivery\u2026");
    auto plan = std::make_unique<DeliveryPlan>();
    BuildDeliveryPlan(*plan, document.layers, document.events, document.trackLayout, gEngine, settings.sampleRate,
                      settings.aafSourceChannels, true, settings.aafVolAuto);
    if (!PlanAligned(*plan, document.layers)) {
        std::printf("[Export] delivery fit broke index alignment - shipping the session unfitted.\n");
        *plan = UnfittedPlan(document, settings);
    }
    BuildCompManifests(*plan, document);
    LogFoldsAndDeferred(*plan);

    // Before anything is written, the files the run's names would replace are asked about once.
    const std::vector<std::string> taken = TakenNames(settings, *plan, inputs, job);
    const ExportReplaceChoice choice = AskExportReplaceQuestion(job.replaceQuestion, taken);
    if (choice == ExportReplaceChoice::Cancel) {
        SetExportStatusText(job, "Export cancelled - nothing was written");
        EndExportNote(note);
        job.cancelled.store(true);
        FinishExportJob(job, true);
        return;
    }
    SetExportReplaceable(choice == ExportReplaceChoice::Replace ? taken : std::vector<std::string>{});

    int fileCount = 0;
    bool aafFailed = false;
    std::vector<std::string> aafNotes;
    if (settings.formatAAF) {
        SetExportStatusText(job, "Exporting AAF\u2026");
        if (RunAafStep(settings, *plan, inputs, perEventIXML, sessionIXML, files, aafNotes)) {
            fileCount = 1;
        } else {
            aafFailed = true;
        }
    }
    std::vector<std::string> failedKinds;
    if (settings.formatWAV) {
        ExportJobSettings wavSettings = settings;
        wavSettings.outDir = ExportDeliveryFolder(settings);
        const std::vector<std::string> perClipIXML =
            settings.wavClips ? BuildPerClipIXML(document) : std::vector<std::string>{};
        fileCount += RunWavSteps(wavSettings, *plan, inputs, perEventIXML, sessionIXML, files, job, failedKinds,
                                 nullptr, &perClipIXML);
    }

    // A report alone is no delivery: when nothing else was written (a full disk, every kind failed)
    // it is left out, so the verdict does not call an empty export complete.
    const std::string report = DeliveryReportText(*plan, aafNotes);
    if (!report.empty() && fileCount > 0) {
        // An earlier report is kept unless the user agreed to replace it, and a link or a fifo at the
        // name is neither written through nor replaced: the report then takes a free name beside it.
        const std::string folder = ReportFolder(files, ExportDeliveryFolder(settings));
        std::string name = settings.baseName + " delivery";
        const std::string path = folder + "/" + name + ".txt";
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
            !(S_ISREG(status.st_mode) && ExportMayReplace(path))) {
            name = ExportTargetName(folder, name, ".txt");
        }
        if (!name.empty() && WriteDeliveryReportFile(folder + "/" + name + ".txt", report)) ++fileCount;
    }
    const std::vector<std::string> replaced = choice == ExportReplaceChoice::Replace ? taken : std::vector<std::string>{};
    PrintDeliverySummary summary = SummarisePrintDelivery(*plan);
    if (!aafNotes.empty()) summary.report = report;
    const std::string ledgerNote = RecordInLedger(settings, summary, inputs, files, replaced, job);

    // A kind that failed beside kinds that were written fails the export too: never called complete.
    const bool failed = aafFailed || fileCount == 0 || !failedKinds.empty();
    // In the AAF rows the count is of what the run wrote besides the AAF.
    std::string verdict = ExportVerdictText(aafFailed, fileCount, *plan, ExportFailureReason(), failedKinds);
    if (!ledgerNote.empty()) verdict += " - " + ledgerNote;
    SetExportStatusText(job, verdict);
    SetExportReplaceable({});
    EndExportNote(note);
    FinishExportJob(job, failed);
}

// Removes what the run listed as written: the files of its kinds that had completed (the kind that
// was writing has rolled its own back). Names with a stream part are left to their writer.
void RemoveListedFiles(const std::vector<ExportedFile>& files) {
    int removed = 0;
    for (const ExportedFile& file : files) {
        if (file.path.empty() || PathFileName(file.path).find(':') != std::string::npos) continue;
        if (::unlink(file.path.c_str()) == 0) ++removed;
    }
    if (removed > 0) std::printf("[Export] Rollback: removed %d files\n", removed);
}

}  // namespace

void RunExportJob(const ExportJobSettings& settings, ExportJob& job, ExportJobInputs& inputs) {
    ClearExportFailureReason();
    std::vector<ExportedFile> files;
    try {
        RunExportSteps(settings, job, inputs, files);
        return;
    } catch (...) {
        const std::string reason = ThrownErrorText(std::current_exception());
        std::printf("[Export] the export stopped: %s\n", reason.c_str());
        try {
            RemoveListedFiles(files);
        } catch (...) {
        }
        SetExportFailureReason(reason);
    }
    SetExportReplaceable({});
    files.clear();
    files.shrink_to_fit();
    SetExportStatusText(job, "Export FAILED - " + ExportFailureReason());
    FinishExportJob(job, true);
}

bool StartExportJob(ExportJob& job, ExportJobSettings settings, const ExportJobBody& body, std::size_t stackBytes) {
    // Taken here, before the worker exists: the UI thread goes on editing events and settings
    // without a lock, so a copy made on the worker could read an event half written.
    std::shared_ptr<JobInputs> inputs;
    try {
        inputs = std::make_shared<JobInputs>();
        CopyDocumentFields(*inputs);
    } catch (...) {
        const std::string reason = ThrownErrorText(std::current_exception());
        std::printf("[Export] the session could not be copied for the export: %s\n", reason.c_str());
        SetExportStatusText(job, "Export FAILED - " + reason);
        FinishExportJob(job, true);
        return false;
    }
    return StartExportWorker(
        job, [&job, body, settings = std::move(settings), inputs] { body(settings, job, *inputs); }, stackBytes);
}
