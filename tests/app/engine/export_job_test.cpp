// The export job on the program's document and engine: a generated session exported with every
// WAV kind into the folder layout, with prints, iXML and ledger records; the AAF beside the WAV
// kinds; the verdict row by row with the failures that drive it; a kind that fails beside kinds that
// completed; an error thrown inside the run; the worker's start; the Export button's start against
// an edit made right after the click.
#include "app/engine/export_job_run.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/export_start.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "export/plan/delivery_plan.h"
#include "export/wav/export_failure.h"
#include "export/wav/export_targets.h"
#include "support/riff_walker.h"
#include "foundation/fixed_text.h"
#include "library/generate/layer_generation.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/records/sound_library.h"
#include "library/words/keyword_index.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "project/track_packing.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_lock.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "provenance/record/print_identity.h"
#include "support/analysed_sound.h"
#include "support/document_globals.h"
#include "support/export_job_runner.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace exportjobtest {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The names of the folder's own entries, sorted.
Names EntryNames(const std::string& folder) {
    Names names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
constexpr int kRate = 48000;

// An environment variable set for a scope, then restored.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// The file name of a path.
std::string PathOf(const std::string& path) { return fs::path(path).filename().string(); }

class ExportJobTest : public testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        ClearExportFailureReason();
        availableBytesProbe = nullptr;
        fs::create_directories(GetPrintsDir(User()));
    }
    void TearDown() override {
        JoinExportThread(gApp.exportJob);
        availableBytesProbe = nullptr;
        ResetDocumentGlobals();
    }

    std::string User() const { return user_.path().string(); }
    std::string OutDir() const { return out_.File("Export"); }

    ExportJobSettings Settings() const {
        ExportJobSettings settings;
        settings.outDir = OutDir();
        settings.baseName = "Reel";
        settings.formatWAV = true;
        settings.wavMixdown = true;
        settings.sampleRate = kRate;
        settings.duration = gDoc.totalDuration;
        for (int b = 0; b < gDoc.trackLayout.busCount; ++b) settings.busNames.push_back(gDoc.trackLayout.buses[b].name);
        settings.userFolder = User();
        settings.projectPath = "/projects/Reel.qvproj";
        return settings;
    }

    // Runs the job on its worker and waits for it; the final status.
    // `whileRunning` runs on this thread, as the UI's frames do, once the worker has started.
    std::string Run(const ExportJobSettings& settings, const std::function<void()>& whileRunning = {}) {
        EXPECT_TRUE(qvtest::RunExportJobToEnd(job_, settings, log_, whileRunning));
        return ExportStatusText(job_);
    }

    // Two events on bus 0, each with layers a sine of its own, rendered into the engine by hand.
    void BuildSmallSession(bool declareOneTrack) {
        {
            std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
            gDoc.totalDuration = 3.0f;
            Event event;
            InitEvent(event);
            event.groupOverride = gDoc.trackLayout.buses[0].busId;
            gDoc.events.push_back(event);
            for (int i = 0; i < 2; ++i) {
                Layer layer;
                layer.name = i == 0 ? "Hit A" : "Hit B";
                layer.filepath = "/sounds/hit.wav";
                layer.eventIdx = 0;
                layer.startTime = float(i);
                layer.duration = 1.5f;
                layer.fmt = kFormatMono;
                gDoc.layers.push_back(layer);
            }
            if (declareOneTrack) {
                Bus& bus = gDoc.trackLayout.buses[0];
                bus.slotCount = 1;
                bus.slots[0].trackCount = 1;
                bus.slots[0].fmt = kFormatMono;
            }
            gDoc.built = true;
        }
        RepackAllTracks(gDoc);
        PutSineVoices();
    }

    // One event and one layer on each of the named busses.
    void BuildBusSession(const std::vector<std::string>& busNames) {
        {
            std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
            gDoc.totalDuration = 2.0f;
            TrackLayout& layout = gDoc.trackLayout;
            layout.busCount = static_cast<int>(busNames.size());
            for (int b = 0; b < layout.busCount; ++b) {
                CopyFixedText(layout.buses[b].name, busNames[static_cast<std::size_t>(b)].c_str());
                layout.buses[b].busId = b;
                Event event;
                InitEvent(event);
                event.groupOverride = b;
                gDoc.events.push_back(event);
                Layer layer;
                layer.name = "Hit";
                layer.filepath = "/sounds/hit.wav";
                layer.eventIdx = b;
                layer.duration = 1.0f;
                layer.fmt = kFormatMono;
                gDoc.layers.push_back(layer);
            }
            layout.nextBusId = layout.busCount;
            gDoc.built = true;
        }
        RepackAllTracks(gDoc);
        PutSineVoices();
    }

    // A voice of a sine of its own for every layer, made by hand.
    void PutSineVoices() {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        for (std::size_t i = 0; i < gDoc.layers.size(); ++i) {
            const Layer& layer = gDoc.layers[i];
            Voice voice;
            InitVoice(voice);
            voice.layerIndex = static_cast<int>(i);
            voice.layerId = layer.id;
            voice.eventIdx = layer.eventIdx;
            voice.group = layer.group;
            voice.start = layer.startTime;
            voice.placedStart = layer.startTime;
            voice.duration = layer.duration;
            voice.frameCount = static_cast<int>(layer.duration * kRate);
            voice.left.resize(static_cast<std::size_t>(voice.frameCount));
            for (int k = 0; k < voice.frameCount; ++k) {
                voice.left[static_cast<std::size_t>(k)] = 0.1f * std::sin(0.02f * float(k) * float(i + 1));
            }
            gEngine.voices.push_back(std::move(voice));
            gEngine.attackTimes.push_back(0.01f);
            gEngine.releaseTimes.push_back(0.02f);
        }
        gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
        gEngine.voicesReady.store(true);
    }

    // A fixture library of door slams and glass breaks, two events built from it by the layer
    // generator, bus 0 declaring two stereo tracks, every layer rendered into the engine.
    void BuildGeneratedSession() {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = "Fixture";
        struct Sound {
            const char* stem;
            float seconds, tilt, decay;
        };
        const Sound sounds[] = {{"DOORWood_Door Slam Heavy_01", 1.2f, 0.0f, 4.0f},
                                {"DOORWood_Door Slam Oak_02", 0.9f, 0.3f, 5.0f},
                                {"DOORMetl_Door Slam Steel_03", 1.0f, -0.3f, 3.0f},
                                {"GLASBrk_Glass Break Bottle_01", 1.1f, 0.1f, 3.0f},
                                {"GLASBrk_Glass Break Window_02", 1.4f, -0.2f, 2.0f},
                                {"GLASBrk_Glass Break Jar_03", 0.8f, 0.25f, 4.0f}};
        for (const Sound& sound : sounds) {
            LibraryFile row;
            ASSERT_TRUE(qvtest::WriteAnalysedSound(library_.File(std::string(sound.stem) + ".wav"), sound.stem,
                                                   {sound.seconds, sound.tilt, sound.decay}, row));
            palette.files.push_back(row);
        }
        const std::string libraryPath = library_.File("Fixture.qvlib");
        ASSERT_TRUE(SaveLibraryFile(palette, libraryPath));
        auto library = std::make_unique<SoundLibrary>();
        LibraryPalette loaded = InitLibraryPalette();
        ASSERT_TRUE(LoadLibraryFile(libraryPath, loaded));
        library->palettes.push_back(std::move(loaded));
        RebuildKeywordIndex(*library);

        {
            std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
            gDoc.totalDuration = 5.0f;
            const char* keywords[] = {"door slam", "glass break"};
            for (int i = 0; i < 2; ++i) {
                Event event;
                InitEvent(event);
                event.shape = kShapeSpot;
                event.time = 1.0f + 2.0f * float(i);
                event.duration = 1.0f;
                FillCurve(event.weight, 0.5f);
                FillCurve(event.intensity, 0.8f);
                CopyFixedText(event.keywords, keywords[i]);
                gDoc.events.push_back(event);
            }
            Bus& bus = gDoc.trackLayout.buses[0];
            bus.slotCount = 1;
            bus.slots[0].trackCount = 2;
            bus.slots[0].fmt = kFormatStereo;
        }
        BuildEventLayers(gDoc, *library, -1, -1.0f, -1.0f, false, false, 7);
        ASSERT_FALSE(gDoc.layers.empty());
        RepackAllTracks(gDoc);
        ResetEngine(gEngine, kRate, static_cast<int>(gDoc.layers.size()));
        for (std::size_t i = 0; i < gDoc.layers.size(); ++i) {
            RenderLayer(gEngine, gDoc.layers[i], static_cast<int>(i), kRate, nullptr, 0, nullptr, 0, 0, false);
        }
        gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
        gEngine.voicesReady.store(true);
        ASSERT_EQ(gEngine.voices.size(), gDoc.layers.size());
    }

    qvtest::TempDir user_, out_, library_;
    ExportJob job_;
    std::string log_;
};

TEST_F(ExportJobTest, EveryWavKindOfAGeneratedSessionLandsInTheFolderLayoutWithItsProvenance) {
    BuildGeneratedSession();
    ExportJobSettings settings = Settings();
    settings.wavStems = settings.wavTracks = settings.wavClips = true;
    settings.reverbStem = true;
    settings.startTC = 3600;
    const std::string status = Run(settings);
    EXPECT_FALSE(job_.failed.load());
    EXPECT_EQ(status.rfind("Export complete - ", 0), 0u) << status;

    EXPECT_EQ(EntryNames(OutDir()), (Names{"Clips", "Reel - FX A.wav", "Reel - Reverb.wav", "Reel delivery.txt",
                                                      "Reel.qvprints.json", "Reel.wav", "Tracks"}));
    EXPECT_EQ(EntryNames(OutDir() + "/Tracks"), (Names{"Reel - FX A 01.wav", "Reel - FX A 02.wav"}));
    const Names clips = EntryNames(OutDir() + "/Clips");
    EXPECT_EQ(clips.size(), gEngine.voices.size());

    // The delivery report, its lines ended by CR LF.
    const std::string report = qvtest::ReadFileBytes(OutDir() + "/Reel delivery.txt");
    EXPECT_EQ(report.rfind("Delivery: 1 bus declares tracks\r\n", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), std::count(report.begin(), report.end(), '\r'));

    // The session's own record first, then every WAV: each is in the ledger, opens with its channels,
    // rate and length, and carries its print.
    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(User(), rows));
    ASSERT_EQ(rows.size(), 1 + 5 + clips.size());
    EXPECT_EQ(rows[0].operation, "export_session");
    EXPECT_EQ(rows[0].outputPath, "");
    const int64_t rangeFrames = 5 * kRate;
    for (const PrintIndexRow& row : rows) {
        if (row.operation == "export_session") continue;
        SCOPED_TRACE(row.outputPath);
        const qvtest::ReadBack file = qvtest::ReadWavFile(row.outputPath);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.channels, 2);
        EXPECT_EQ(file.rate, kRate);
        if (row.operation != "export_clip") {
            EXPECT_EQ(int64_t(file.samples[0].size()), rangeFrames) << row.operation;
            EXPECT_FLOAT_EQ(row.startTC, 3600.0f);
        }
        const qvtest::RiffFile riff = qvtest::WalkRiff(row.outputPath);
        const qvtest::RiffChunk* bext = riff.Find("bext");
        ASSERT_NE(bext, nullptr);
        EXPECT_EQ(bext->body.substr(288, 2), "QV");
        EXPECT_NE(bext->body.find(row.printToken, 602), std::string::npos) << "the coding history ends with it";
        const qvtest::RiffChunk* ixml = riff.Find("iXML");
        ASSERT_NE(ixml, nullptr);
        EXPECT_NE(ixml->body.find("<QUORVANE_RECIPE>"), std::string::npos);
        EXPECT_NE(ixml->body.find("<QUORVANE_MANIFEST"), std::string::npos);
        ProvenanceInfo manifest;
        ASSERT_TRUE(ReadManifestFromIXML(ixml->body, manifest));
        EXPECT_EQ(manifest.printId, row.printId) << "the manifest names the file's own print";
    }
    const auto clipRows = std::count_if(rows.begin(), rows.end(),
                                        [](const PrintIndexRow& row) { return row.operation == "export_clip"; });
    EXPECT_EQ(std::size_t(clipRows), clips.size());
    const std::string sidecar = qvtest::ReadFileBytes(OutDir() + "/Reel.qvprints.json");
    EXPECT_NE(sidecar.find("\"delivery\""), std::string::npos) << "the delivery summary reached the prints";
    EXPECT_NE(sidecar.find(rows[0].printId), std::string::npos);
}

// The AAF writer as the program calls it, beside the WAV kinds of the same run: all of them in the
// ledger, the sidecar beside the AAF, the verdict counting every file.
TEST_F(ExportJobTest, OneRunWritesTheAafAndTheWavKindsAndRecordsThemAll) {
    BuildSmallSession(true);
    ExportJobSettings settings = Settings();
    settings.formatAAF = true;
    settings.wavClips = true;
    settings.fps = 25.0f;
    const std::string status = Run(settings);
    EXPECT_FALSE(job_.failed.load()) << status << "\n" << log_;
    EXPECT_TRUE(fs::exists(OutDir() + "/Reel/Reel.aaf"));
    // One export, one folder: the mixdown and the clips lie beside the AAF, none beside the session folder.
    EXPECT_EQ(ExportDeliveryFolder(settings), OutDir() + "/Reel");
    EXPECT_TRUE(fs::exists(OutDir() + "/Reel/Reel.wav"));
    EXPECT_TRUE(fs::is_directory(OutDir() + "/Reel/Clips"));
    EXPECT_FALSE(fs::exists(OutDir() + "/Reel.wav"));
    EXPECT_FALSE(fs::exists(OutDir() + "/Clips"));
    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(User(), rows));
    int aafRows = 0, mixRows = 0, clipRows = 0;
    for (const PrintIndexRow& row : rows) {
        aafRows += row.operation == "export_aaf";
        mixRows += row.operation == "export_mixdown";
        clipRows += row.operation == "export_clip";
    }
    EXPECT_EQ(aafRows, 1);
    EXPECT_EQ(mixRows, 1);
    EXPECT_GE(clipRows, 1);
    // The AAF, the mixdown, the clips and the delivery report.
    EXPECT_EQ(status.rfind("Export complete - " + std::to_string(1 + 1 + clipRows + 1) + " files", 0), 0u) << status;
    EXPECT_TRUE(fs::exists(OutDir() + "/Reel/Reel.qvprints.json"));
}

// A bus declaring "1 5.1 + 2 mono" under three mono layers sounding at once: the third takes the
// 5.1 track instead of being folded into a mono one, so that track carries sound and nothing folds.
TEST_F(ExportJobTest, LayersTakeAWiderDeclaredTrackBeforeTheyFold) {
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        gDoc.totalDuration = 3.0f;
        Event event;
        InitEvent(event);
        gDoc.events.push_back(event);
        for (int i = 0; i < 3; ++i) {
            Layer layer;
            layer.name = "Hit " + std::to_string(i);
            layer.filepath = "/sounds/hit.wav";
            layer.eventIdx = 0;
            layer.startTime = 0.5f + 0.1f * float(i);
            layer.duration = 1.5f;
            layer.fmt = kFormatMono;
            gDoc.layers.push_back(layer);
        }
        Bus& bus = gDoc.trackLayout.buses[0];
        bus.slotCount = 2;
        bus.slots[0].trackCount = 1;
        bus.slots[0].fmt = kFormat51;
        bus.slots[1].trackCount = 2;
        bus.slots[1].fmt = kFormatMono;
        gDoc.built = true;
    }
    RepackAllTracks(gDoc);
    PutSineVoices();
    ExportJobSettings settings = Settings();
    settings.wavMixdown = false;
    settings.wavTracks = true;
    Run(settings);
    EXPECT_FALSE(job_.failed.load()) << log_;

    const std::string report = qvtest::ReadFileBytes(OutDir() + "/Reel delivery.txt");
    EXPECT_NE(report.find(", 0 folds"), std::string::npos) << report;
    EXPECT_EQ(report.find("left empty"), std::string::npos) << report;
    int wide = 0;
    for (const std::string& name : EntryNames(OutDir() + "/Tracks")) {
        const qvtest::ReadBack file = qvtest::ReadWavFile(OutDir() + "/Tracks/" + name);
        ASSERT_TRUE(file.opened) << name;
        float peak = 0.0f;
        for (const std::vector<float>& channel : file.samples) {
            for (const float s : channel) peak = std::max(peak, std::fabs(s));
        }
        EXPECT_GT(peak, 0.01f) << name << " is silent";
        wide += file.channels == 6;
    }
    EXPECT_EQ(wide, 1);
}

// Every file one export writes has its own name: a bus named like the reverb stem (in another
// letter case too), one named "Mix", one without a name and two of one name each get a stem of their
// own beside the mixdown and the reverb stem, and the folder holds one file per print the ledger
// recorded, each carrying its own print.
TEST_F(ExportJobTest, EveryFileOfOneExportHasANameOfItsOwn) {
    BuildBusSession({"Reverb", "Mix", "", "FX", "FX", "reverb"});
    ExportJobSettings settings = Settings();
    settings.wavStems = true;
    settings.reverbStem = true;
    const std::string status = Run(settings);
    EXPECT_FALSE(job_.failed.load()) << status;
    EXPECT_EQ(EntryNames(OutDir()), (Names{"Reel - Bus.wav", "Reel - FX.wav", "Reel - FX_2.wav", "Reel - Mix.wav",
                                           "Reel - Reverb.wav", "Reel - Reverb_2.wav", "Reel - reverb_3.wav",
                                           "Reel.qvprints.json", "Reel.wav"}));
    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(User(), rows));
    ASSERT_EQ(rows.size(), 1u + 8u) << "the session's print and one print per file";
    EXPECT_EQ(rows[0].operation, "export_session");
    Names paths, tokens;
    for (const PrintIndexRow& row : rows) {
        if (row.operation == "export_session") continue;
        SCOPED_TRACE(row.outputPath);
        paths.push_back(PathOf(row.outputPath));
        tokens.push_back(row.printToken);
        const qvtest::RiffFile riff = qvtest::WalkRiff(row.outputPath);
        const qvtest::RiffChunk* bext = riff.Find("bext");
        ASSERT_NE(bext, nullptr);
        EXPECT_NE(bext->body.find(row.printToken, 602), std::string::npos) << "the file carries its own print";
    }
    std::sort(paths.begin(), paths.end());
    std::sort(tokens.begin(), tokens.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end());
    // The reverb stem is the reverb's, not a bus's: the bus named "Reverb" went to its own file.
    const auto reverb = std::find_if(rows.begin(), rows.end(), [](const PrintIndexRow& row) {
        return row.operation == "export_reverb";
    });
    ASSERT_NE(reverb, rows.end());
    EXPECT_EQ(PathOf(reverb->outputPath), "Reel - Reverb.wav");
}

TEST_F(ExportJobTest, TheVerdictFollowsTheTableRowByRow) {
    DeliveryPlan fitted;
    fitted.fitted = true;
    fitted.sourceTracks = 4;
    fitted.deliveredTracks = 2;
    fitted.folds.resize(1);
    DeliveryPlan deferredOne = fitted, deferredThree = fitted, plain;
    deferredOne.deferred = 1;
    deferredThree.deferred = 3;
    struct Row {
        bool aafFailed;
        int files;
        const DeliveryPlan* plan;
        const char* reason;
        const char* text;
        std::vector<std::string> failedKinds = {};
    };
    const std::vector<std::string> twoKinds = {"stems: disk full (12 MB free)", "clips: a stereo file could not be created"};
    const Row rows[] = {
        {false, 3, &fitted, "disk full (12 MB free)",
         "Export FAILED - 3 files written - stems: disk full (12 MB free); clips: a stereo file could not be created",
         twoKinds},
        {false, 1, &plain, "x", "Export FAILED - 1 file written - clips: x", {"clips: x"}},
        {true, 1, &plain, "the AAF writer broke", "AAF export FAILED - 1 WAV written - the AAF writer broke - clips: x",
         {"clips: x"}},
        {false, 0, &plain, "disk full", "Export FAILED - no files were written - disk full", {"mixdown: disk full"}},
        {true, 2, &plain, "disk full", "AAF export FAILED - 2 WAVs written - disk full"},
        {true, 0, &plain, "", "AAF export FAILED - 0 WAVs written"},
        {true, 1, &plain, "", "AAF export FAILED - 1 WAV written"},
        {false, 3, &deferredOne, "", "Export complete - 3 files, 1 LAYER DID NOT FIT"},
        {false, 1, &deferredThree, "x", "Export complete - 1 file, 3 LAYERS DID NOT FIT"},
        {false, 2, &fitted, "", "Export complete - 2 files, 4 \u2192 2 tracks, 1 fold"},
        {false, 5, &plain, "", "Export complete - 5 files"},
        {false, 0, &fitted, "no room", "Export FAILED - no files were written - no room"},
        {false, 0, &plain, "", "Export FAILED - no files were written"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ExportVerdictText(row.aafFailed, row.files, *row.plan, row.reason, row.failedKinds), row.text);
    }
}

// The verdict, `failed` and `done` of whole runs, each failure driven as the system meets it.
TEST_F(ExportJobTest, WholeRunsEndWithTheirVerdicts) {
    struct Case {
        const char* name;
        bool declare;
        bool aaf;
        bool wav;
        std::function<void()> arrange;
        bool failed;
        std::string status;
    };
    const Case cases[] = {
        {"AAF fails with a reason, a WAV written", false, true, true,
         [this] { qvtest::PutFile(out_, "Export/Reel/Audio Files", "a file where the AAF's essence folder goes"); },
         true, "AAF export FAILED - 1 WAV written - "},
        {"the session folder taken, nothing written", false, true, true,
         [this] { qvtest::PutFile(out_, "Export/Reel", "a file where the export's folder goes"); }, true,
         "AAF export FAILED - 0 WAVs written - "},
        {"AAF and the report written", true, true, false, {}, false,
         "Export complete - 2 files, 2 \u2192 1 tracks, 1 fold"},
        {"a mixdown, unfitted", false, false, true, {}, false, "Export complete - 1 file"},
        {"too little space, the plan fitted", true, false, true,
         [this] {
             fs::create_directories(OutDir());  // a folder the report could go to
             availableBytesProbe = [](const std::string&, uint64_t& bytes) {
                 bytes = 16u << 20;
                 return true;
             };
         },
         true, "Export FAILED - no files were written - disk full (16 MB free) - WAV export refused before writing "
               "anything"},
        {"a file size limit", false, false, true, {}, true, "Export FAILED - no files were written - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fs::remove_all(OutDir());
        BuildSmallSession(c.declare);
        if (c.arrange) c.arrange();
        ExportJobSettings settings = Settings();
        settings.formatAAF = c.aaf;
        settings.formatWAV = c.wav;
        std::string status;
        if (std::string(c.name) == "a file size limit") {
            qvtest::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.active());
            status = Run(settings);
        } else {
            status = Run(settings);
        }
        EXPECT_TRUE(job_.done.load());
        EXPECT_EQ(job_.failed.load(), c.failed);
        EXPECT_EQ(status.substr(0, c.status.size()), c.status) << status;
        if (c.failed && !c.aaf) {
            EXPECT_EQ(fs::exists(OutDir()) ? EntryNames(OutDir()) : Names{}, Names{}) << "nothing written";
        }
        if (std::string(c.name) == "AAF and the report written") {
            EXPECT_EQ(EntryNames(OutDir() + "/Reel"),
                      (Names{"Audio Files", "Reel delivery.txt", "Reel.aaf", "Reel.qvprints.json"}));
        }
        if (std::string(c.name) == "AAF fails with a reason, a WAV written") {
            EXPECT_NE(status.find("Audio Files"), std::string::npos) << "the reason is quoted";
            EXPECT_EQ(EntryNames(OutDir() + "/Reel"), (Names{"Audio Files", "Reel.qvprints.json", "Reel.wav"}))
                << "the WAV beside it, and its provenance sidecar with it";
            EXPECT_EQ(EntryNames(OutDir()), (Names{"Reel"})) << "nothing outside the export's folder";
            EXPECT_TRUE(fs::is_regular_file(OutDir() + "/Reel/Audio Files"));
        }
        if (std::string(c.name) == "the session folder taken, nothing written") {
            EXPECT_NE(status.find("mixdown: "), std::string::npos) << "the failed kind is named: " << status;
            EXPECT_EQ(qvtest::ReadFileBytes(OutDir() + "/Reel"), "a file where the export's folder goes");
        }
        TearDown();
    }
}

TEST_F(ExportJobTest, NoEventsWriteNothingAndGiveNoReason) {
    ExportJobSettings settings = Settings();
    settings.wavStems = settings.wavTracks = settings.wavClips = true;
    EXPECT_EQ(Run(settings), "Export FAILED - no files were written");
    EXPECT_TRUE(job_.failed.load());
    EXPECT_FALSE(fs::exists(OutDir()));
}

// A read-only export folder's parent: nothing written, the reason quoted (as an unprivileged user
// when the tests run as root, whom permissions do not stop; the run then goes in a child).
TEST_F(ExportJobTest, AReadOnlyFolderFailsTheRunWithItsReason) {
    BuildSmallSession(false);
    const std::string locked = out_.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(out_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    ExportJobSettings settings = Settings();
    settings.outDir = locked + "/Export";
    const auto attempt = [&]() -> int {
        ExportJob job;
        std::string log;
        if (!qvtest::RunExportJobToEnd(job, settings, log)) return 4;
        if (!job.failed.load() || !job.done.load()) return 1;
        return ExportStatusText(job).rfind("Export FAILED - no files were written - the export folder", 0) == 0 ? 0 : 3;
    };
    if (geteuid() != 0) {
        EXPECT_EQ(attempt(), 0);
    } else {
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            std::freopen("/dev/null", "w", stdout);
            _exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "running as root and cannot drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not failed; 3: another status; 4: no worker";
    }
    EXPECT_EQ(EntryNames(locked), Names{});
}

// A kind that fails beside kinds that were written: their files stay, and the verdict names the
// kind that failed and why, as a failure.
TEST_F(ExportJobTest, AKindThatFailsLeavesTheKindsBeforeItInPlace) {
    BuildSmallSession(false);
    qvtest::PutFile(out_, "Export/Clips", "a file where the clips folder goes");
    ExportJobSettings settings = Settings();
    settings.wavStems = settings.wavClips = true;
    EXPECT_EQ(Run(settings), "Export FAILED - 2 files written - clips: the export folder " + OutDir() +
                                 "/Clips could not be created");
    EXPECT_TRUE(job_.failed.load());
    EXPECT_EQ(EntryNames(OutDir()), (Names{"Clips", "Reel - FX A.wav", "Reel.qvprints.json", "Reel.wav"}));
    EXPECT_TRUE(fs::is_regular_file(OutDir() + "/Clips"));
    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(User(), rows));
    EXPECT_EQ(rows.size(), 3u);  // the session's record and the two files'
}

// An export into a folder that already holds things of its names, or its subfolders as links to
// other places: nothing but the export's own new files changes. A name taken by a file of another
// program, a read-only file, a link or a fifo is kept and the new file goes beside it; a subfolder
// that links elsewhere is refused, naming it, and nothing is written where it points.
TEST_F(ExportJobTest, AnExportChangesNothingButItsOwnNewFiles) {
    struct Case {
        const char* name;
        std::function<void(const std::string& out, const std::string& elsewhere)> arrange;
        Names entries;       // of the export folder afterwards
        std::string status;  // the verdict's start
    };
    const std::string elsewhereFile = "elsewhere.wav";
    const Case cases[] = {
        {"a file of another program", [](const std::string& out, const std::string&) {
             qvtest::WriteFileBytes(out + "/Reel.wav", "theirs");
         },
         {"Reel - FX A.wav", "Reel 2.wav", "Reel.qvprints.json", "Reel.wav"}, "Export complete - 2 files"},
        {"a read-only file", [](const std::string& out, const std::string&) {
             qvtest::WriteFileBytes(out + "/Reel - FX A.wav", "theirs");
             ::chmod((out + "/Reel - FX A.wav").c_str(), 0444);
         },
         {"Reel - FX A 2.wav", "Reel - FX A.wav", "Reel.qvprints.json", "Reel.wav"}, "Export complete - 2 files"},
        {"a link to a file elsewhere", [&](const std::string& out, const std::string& elsewhere) {
             qvtest::WriteFileBytes(elsewhere + "/" + elsewhereFile, "theirs");
             fs::create_symlink(elsewhere + "/" + elsewhereFile, out + "/Reel.wav");
         },
         {"Reel - FX A.wav", "Reel 2.wav", "Reel.qvprints.json", "Reel.wav"}, "Export complete - 2 files"},
        {"a fifo", [](const std::string& out, const std::string&) {
             ASSERT_EQ(::mkfifo((out + "/Reel - FX A.wav").c_str(), 0644), 0);
         },
         {"Reel - FX A 2.wav", "Reel - FX A.wav", "Reel.qvprints.json", "Reel.wav"}, "Export complete - 2 files"},
        {"Clips linking elsewhere", [](const std::string& out, const std::string& elsewhere) {
             fs::create_symlink(elsewhere, out + "/Clips");
         },
         {"Clips", "Reel - FX A.wav", "Reel.qvprints.json", "Reel.wav"},
         "Export FAILED - 2 files written - clips: the folder " + OutDir() + "/Clips is a link to another place"},
        {"Tracks linking elsewhere", [](const std::string& out, const std::string& elsewhere) {
             fs::create_symlink(elsewhere, out + "/Tracks");
         },
         {"Reel - FX A.wav", "Reel.qvprints.json", "Reel.wav", "Tracks"},
         "Export FAILED - 2 files written - tracks: the folder " + OutDir() + "/Tracks is a link to another place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(GetPrintsDir(User()));  // each case's own ledger
        SetUp();
        fs::remove_all(OutDir());
        const std::string elsewhere = out_.File("Elsewhere");
        fs::remove_all(elsewhere);
        fs::create_directories(OutDir());
        fs::create_directories(elsewhere);
        BuildSmallSession(false);
        c.arrange(OutDir(), elsewhere);
        // What was there before the export, as the system lists it.
        const auto snapshot = [&](const std::string& folder) {
            std::vector<std::pair<std::string, std::string>> entries;
            for (const std::string& name : EntryNames(folder)) {
                const std::string path = folder + "/" + name;
                const fs::file_status status = fs::symlink_status(path);
                std::string what = std::to_string(static_cast<int>(status.type())) + " " +
                                   std::to_string(static_cast<int>(status.permissions()));
                if (fs::is_symlink(status)) what += " -> " + fs::read_symlink(path).string();
                else if (fs::is_regular_file(status)) what += " " + qvtest::ReadFileBytes(path);
                entries.emplace_back(name, what);
            }
            return entries;
        };
        const auto before = snapshot(OutDir());
        const auto elsewhereBefore = snapshot(elsewhere);
        ExportJobSettings settings = Settings();
        settings.wavStems = settings.wavTracks = settings.wavClips = true;
        settings.wavTracks = std::string(c.name).find("Tracks") != std::string::npos;
        settings.wavClips = std::string(c.name).find("Clips") != std::string::npos;
        const std::string status = Run(settings);
        EXPECT_EQ(status.substr(0, c.status.size()), c.status) << status;
        EXPECT_EQ(EntryNames(OutDir()), c.entries);
        const auto after = snapshot(OutDir());
        for (const auto& entry : before) {
            EXPECT_NE(std::find(after.begin(), after.end(), entry), after.end()) << entry.first << " changed";
        }
        EXPECT_EQ(snapshot(elsewhere), elsewhereBefore) << "nothing was written where a link points";
        // Every file the export listed is a new file of its own.
        std::vector<PrintIndexRow> rows;
        ASSERT_TRUE(LoadPrintIndex(User(), rows));
        for (const PrintIndexRow& row : rows) {
            if (row.operation == "export_session") continue;  // the session's record names no file
            EXPECT_EQ(std::find_if(before.begin(), before.end(),
                                   [&](const auto& entry) { return OutDir() + "/" + entry.first == row.outputPath; }),
                      before.end())
                << row.outputPath;
            EXPECT_TRUE(qvtest::ReadWavFile(row.outputPath).opened) << row.outputPath;
        }
        fs::remove_all(elsewhere);
        TearDown();
    }
}

// The AAF's own folders already there as links to another place (its session folder, which takes
// the WAVs beside the AAF, and its "Audio Files"): the export is refused with a message naming the
// link, nothing is written where the link points, and the link stays as it was.
TEST_F(ExportJobTest, AnAafFolderThatLinksElsewhereIsRefusedByNameAndNothingGoesThroughIt) {
    const struct {
        const char* name;
        std::string link;  // under the export folder
        bool wav;
    } cases[] = {
        {"the session folder", "/Reel", false},
        {"the session folder, with the WAVs", "/Reel", true},
        {"its Audio Files", "/Reel/Audio Files", false},
        {"its Audio Files, with the WAVs", "/Reel/Audio Files", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(GetPrintsDir(User()));
        SetUp();
        fs::remove_all(OutDir());
        const std::string elsewhere = out_.File("Elsewhere");
        fs::remove_all(elsewhere);
        fs::create_directories(fs::path(OutDir() + c.link).parent_path());
        fs::create_directories(elsewhere);
        ASSERT_TRUE(qvtest::WriteFileBytes(elsewhere + "/theirs.wav", "theirs"));
        fs::create_directory_symlink(elsewhere, OutDir() + c.link);
        BuildSmallSession(true);
        ExportJobSettings settings = Settings();
        settings.formatAAF = true;
        settings.formatWAV = c.wav;
        settings.fps = 25.0f;
        const std::string status = Run(settings);
        EXPECT_TRUE(job_.failed.load());
        EXPECT_NE(status.find("the folder " + OutDir() + c.link + " is a link to another place - refused"),
                  std::string::npos)
            << status;
        EXPECT_EQ(EntryNames(elsewhere), Names{"theirs.wav"}) << "nothing was written where the link points";
        EXPECT_EQ(qvtest::ReadFileBytes(elsewhere + "/theirs.wav"), "theirs");
        EXPECT_TRUE(fs::is_symlink(OutDir() + c.link));
        EXPECT_EQ(fs::read_symlink(OutDir() + c.link), fs::path(elsewhere));
        fs::remove_all(elsewhere);
        TearDown();
    }
}

// Exports killed at moments spread over their run, each followed by the next start's tidying: no
// temporary file stays in the export's folders or the ledger, no stale lock, and every WAV under a
// final name opens whole.
TEST_F(ExportJobTest, AKilledExportLeavesNothingUnfinishedAfterTheNextStart) {
    BuildGeneratedSession();
    ExportJobSettings settings = Settings();
    settings.wavStems = settings.wavTracks = settings.wavClips = true;
    settings.reverbStem = true;
    const std::string prints = GetPrintsDir(User());
    int killedMidway = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::fflush(stdout);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            ExportJob job;
            job.running.store(true);
            if (StartExportJob(job, settings)) {
                while (!job.done.load()) ::usleep(5000);
            }
            _exit(0);
        }
        ::usleep(static_cast<useconds_t>(round * 15000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        killedMidway += WIFSIGNALED(status) ? 1 : 0;

        TidyAfterKilledExports(User());
        TidyLedgerAfterKill(User());
        EXPECT_FALSE(fs::exists(prints + "/index.lock")) << "no stale lock";
        for (const std::string& root : {OutDir(), prints}) {
            std::error_code error;
            for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
                const std::string path = it->path().string();
                EXPECT_FALSE(path.ends_with(".tmp")) << path;
                if (path.ends_with(".wav")) {
                    EXPECT_TRUE(qvtest::ReadWavFile(path).opened) << path;
                }
            }
        }
        EXPECT_FALSE(fs::exists(User() + "/Exports running") && !EntryNames(User() + "/Exports running").empty());
    }
    EXPECT_GT(killedMidway, 0) << "some runs were killed before they ended";
}

TEST_F(ExportJobTest, AReportThatCannotBeWrittenIsLoggedAndNotCounted) {
    BuildSmallSession(true);
    fs::create_directories(OutDir() + "/Reel delivery.txt");
    EXPECT_EQ(Run(Settings()), "Export complete - 1 file, 2 \u2192 1 tracks, 1 fold");
    EXPECT_NE(log_.find("[Export] cannot write the delivery report " + OutDir() + "/Reel delivery.txt\n"),
              std::string::npos)
        << log_;
}

// The sidecar is the export's provenance away from this machine's ledger: when it cannot be written
// (a full disk, its name taken) the export stands and the window says it is missing.
TEST_F(ExportJobTest, ASidecarThatCannotBeWrittenIsNamedInTheVerdict) {
    BuildSmallSession(true);
    fs::create_directories(OutDir() + "/Reel.qvprints.json");
    EXPECT_EQ(Run(Settings()),
              "Export complete - 2 files, 2 \u2192 1 tracks, 1 fold - provenance sidecar not written: "
              "Reel.qvprints.json");
    EXPECT_FALSE(job_.failed.load());
    EXPECT_NE(log_.find("[Ledger] sidecar write failed (export unaffected): " + OutDir() + "/Reel.qvprints.json\n"),
              std::string::npos)
        << log_;
}

TEST_F(ExportJobTest, ClipsCarryTheirEventsIXMLAndTheReportCountsAsAFile) {
    BuildSmallSession(true);
    ExportJobSettings settings = Settings();
    settings.wavClips = true;
    settings.wavMixdown = false;
    EXPECT_EQ(Run(settings).rfind("Export complete - 3 files", 0), 0u);  // two clips and the report
    const qvtest::RiffFile riff = qvtest::WalkRiff(OutDir() + "/Clips/Reel - Hit A.wav");
    ASSERT_NE(riff.Find("iXML"), nullptr);
    const std::string& ixml = riff.Find("iXML")->body;
    EXPECT_NE(ixml.find("<QUORVANE_MANIFEST"), std::string::npos);
    EXPECT_NE(ixml.find("<Description>Spot</Description>"), std::string::npos) << ixml.substr(0, 400);
}

// The Export button's own start, with an edit of the event made right after the click. The UI edits
// events without a lock; the layers' lock is held here across the click and the edit only so that a
// worker which copied the document itself would always copy it after the edit.
TEST_F(ExportJobTest, AnEditMadeRightAfterTheClickDoesNotReachTheFiles) {
    BuildSmallSession(true);
    ScopedVariable appData("APPDATA", User());
    gApp.exportSwitches.exportFormatAAF = false;
    gApp.exportSwitches.exportFormatWAV = true;
    gApp.exportSwitches.exportWavMixdown = false;
    gApp.exportSwitches.exportWavClips = true;
    gApp.exportSaveDialog = [this] { return OutDir() + "/Reel"; };
    testing::internal::CaptureStdout();
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        ASSERT_TRUE(StartExport());
        CopyFixedText(gDoc.events[0].presetName, "Edited");
    }
    while (!gApp.exportJob.done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    JoinExportThread(gApp.exportJob);
    log_ = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(gApp.exportJob.failed.load()) << ExportStatusText(gApp.exportJob) << log_;
    const qvtest::RiffFile riff = qvtest::WalkRiff(OutDir() + "/Clips/Reel - Hit A.wav");
    ASSERT_NE(riff.Find("iXML"), nullptr);
    const std::string& ixml = riff.Find("iXML")->body;
    EXPECT_NE(ixml.find("<Description>Spot</Description>"), std::string::npos) << ixml.substr(0, 400);
    EXPECT_EQ(ixml.find("Edited"), std::string::npos);
}

// An error thrown inside the run (here by the disk query of the second kind, as an allocation that
// fails on a long session would throw): the job ends failed with the reason, the kind already
// written is taken back, nothing reaches the ledger, and the program goes on to export again.
TEST_F(ExportJobTest, AnErrorThrownInsideTheRunEndsItFailedAndTheProgramGoesOn) {
    BuildSmallSession(false);
    ExportJobSettings settings = Settings();
    settings.wavStems = true;
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* status;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "Export FAILED - out of memory"},
        {"a runtime error", [] { throw std::runtime_error("the volume went away"); },
         "Export FAILED - the volume went away"},
        {"something else", [] { throw 7; }, "Export FAILED - an internal error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(OutDir());
        int queries = 0;
        availableBytesProbe = [&](const std::string&, uint64_t& bytes) {
            if (++queries == 2) c.thrower();
            bytes = uint64_t{1} << 40;
            return true;
        };
        EXPECT_EQ(Run(settings), c.status);
        EXPECT_TRUE(job_.failed.load());
        EXPECT_GE(queries, 2);
        EXPECT_FALSE(fs::exists(OutDir() + "/Reel.wav")) << "the mixdown written before the error is taken back";
        EXPECT_FALSE(fs::exists(OutDir() + "/Reel - FX A.wav"));
        std::vector<PrintIndexRow> rows;
        LoadPrintIndex(User(), rows);
        EXPECT_TRUE(rows.empty());
    }
    availableBytesProbe = nullptr;
    EXPECT_EQ(Run(settings), "Export complete - 2 files");
    EXPECT_TRUE(fs::exists(OutDir() + "/Reel - FX A.wav"));
}

// What reaches the worker's edge from a body that throws ends the job, not the program.
TEST_F(ExportJobTest, ABodyThatThrowsEndsTheJobFailed) {
    ExportJob job;
    job.running.store(true);
    ASSERT_TRUE(StartExportJob(job, Settings(), [](const ExportJobSettings&, ExportJob&, ExportJobInputs&) {
        throw std::bad_alloc();
    }));
    while (!job.done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    JoinExportThread(job);
    EXPECT_TRUE(job.failed.load());
    EXPECT_EQ(ExportStatusText(job), "Export FAILED - an internal error");
}

TEST_F(ExportJobTest, TheWorkerHasAnEightMegabyteStackAndAFailedStartEndsTheJob) {
    ExportJob job;
    std::size_t stack = 0;
    ASSERT_TRUE(StartExportWorker(job, [&] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
        }
        FinishExportJob(job, false);
    }));
    EXPECT_TRUE(job.threadJoinable);
    JoinExportThread(job);
    EXPECT_FALSE(job.threadJoinable);
    EXPECT_GE(stack, kExportThreadStackBytes);

    ExportJob refused;
    refused.running.store(true);
    bool ran = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(StartExportWorker(refused, [&] { ran = true; }, std::size_t{1} << 62));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(refused.threadJoinable);
    EXPECT_TRUE(refused.failed.load());
    EXPECT_TRUE(refused.done.load()) << "the main window returns the job to idle";
    EXPECT_EQ(ExportStatusText(refused), "Export FAILED - the export thread could not be started");
    JoinExportThread(refused);  // nothing to join
}

}  // namespace exportjobtest
