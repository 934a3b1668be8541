// The export job with AAF on and the AAF writer installed as the program installs it: the AAF,
// its essence and the WAV kinds of one run, the ledger's records of both, and the verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "aaf/write/aaf_export.h"
#include "aaf/write/aaf_export_session.h"
#include "audio/mix/mix_engine.h"
#include "export/job/export_aaf_hook.h"
#include "export/job/export_job_run.h"
#include "export/wav/export_failure.h"
#include "project/project_document.h"
#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "support/document_globals.h"
#include "support/export_job_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Moves the AAF tests' session into the program's document and engine.
void InstallSessionInGlobals(aaftest::ExportSession& s) {
    ResetDocumentGlobals();
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        gDoc.events = s.events;
        gDoc.layers = s.layers;
        gDoc.totalDuration = 5.0f;
        gDoc.trackLayout.busCount = 2;
        std::snprintf(gDoc.trackLayout.buses[0].name, sizeof gDoc.trackLayout.buses[0].name, "FX");
        std::snprintf(gDoc.trackLayout.buses[1].name, sizeof gDoc.trackLayout.buses[1].name, "Amb");
        gDoc.trackLayout.buses[0].tracksUsed = 3;
        gDoc.trackLayout.buses[1].tracksUsed = 1;
        for (Layer& layer : gDoc.layers) layer.eventIdx = 0;
    }
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    gEngine.voices = std::move(s.engine->voices);
    for (Voice& voice : gEngine.voices) {
        voice.layerId = gDoc.layers[static_cast<std::size_t>(voice.layerIndex)].id;
        voice.group = gDoc.layers[static_cast<std::size_t>(voice.layerIndex)].group;
        voice.eventIdx = 0;
    }
    gEngine.attackTimes.assign(gEngine.voices.size(), 0.01f);
    gEngine.releaseTimes.assign(gEngine.voices.size(), 0.02f);
    gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
    gEngine.voicesReady.store(true);
}

}  // namespace

TEST(ExportJobWithAAF, OneRunWritesTheAafAndTheWavKindsAndRecordsThemAll) {
    aaftest::ExportSession s;
    InstallSessionInGlobals(s);
    qvtest::TempDir user;
    fs::create_directories(GetPrintsDir(user.path().string()));
    exportAafHook = ExportAAF;

    ExportJobSettings settings;
    settings.outDir = s.args.outDir;
    settings.baseName = "Reel 2";
    settings.formatAAF = true;
    settings.formatWAV = true;
    settings.wavMixdown = true;
    settings.wavClips = true;
    settings.handles = 0.25f;
    settings.sampleRate = aaftest::ExportSession::kExportRate;
    settings.fps = 25.0f;
    settings.duration = 5.0f;
    settings.busNames = {"FX", "Amb"};
    settings.userFolder = user.path().string();

    ExportJob job;
    std::string log;
    ASSERT_TRUE(qvtest::RunExportJobToEnd(job, settings, log));
    exportAafHook = nullptr;

    // The AAF, the mixdown and a clip of each of the three Voices.
    EXPECT_FALSE(job.failed.load()) << ExportStatusText(job) << "\n" << log;
    const std::string status = ExportStatusText(job);
    EXPECT_EQ(status.rfind("Export complete - ", 0), 0u) << status;
    EXPECT_TRUE(fs::exists(s.AafPath()));
    // One export, one folder: the mixdown and the clips lie beside the AAF, none beside the session folder.
    EXPECT_EQ(ExportDeliveryFolder(settings), s.SessionFolder());
    EXPECT_TRUE(fs::exists(s.SessionFolder() + "/Reel 2.wav"));
    EXPECT_TRUE(fs::is_directory(s.SessionFolder() + "/Clips"));
    EXPECT_FALSE(fs::exists(settings.outDir + "/Reel 2.wav"));
    EXPECT_FALSE(fs::exists(settings.outDir + "/Clips"));
    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(user.path().string(), rows));
    int aafRows = 0, mixRows = 0, clipRows = 0;
    for (const PrintIndexRow& row : rows) {
        aafRows += row.operation == "export_aaf";
        mixRows += row.operation == "export_mixdown";
        clipRows += row.operation == "export_clip";
    }
    EXPECT_EQ(aafRows, 1);
    EXPECT_EQ(mixRows, 1);
    EXPECT_EQ(clipRows, 3);
    const std::string count = "Export complete - " + std::to_string(1 + 1 + clipRows) + " files";
    EXPECT_EQ(status, count);
    // The sidecar goes beside the AAF.
    EXPECT_TRUE(fs::exists(s.SessionFolder() + "/Reel 2.qvprints.json"));
    ResetDocumentGlobals();
}
