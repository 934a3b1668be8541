// One small session exported by the export job as the program runs it (the AAF with its essence and
// every WAV kind), then read back from the written files alone: every delivery of a layer agrees with
// the others to the sample and to the tenth of a decibel, no fade is lost, the coding history and the
// ledger say what the files are, and stored times come back as they were. Sessions the AAF cannot hold
// as they are (layers before zero or past the project's end, damaged, folded, or whose only sound is
// the reverb) are delivered with each cut named.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "aaf/read/aaf_stored_reader.h"
#include "aaf/reconform/aaf_timeline_import.h"
#include "aaf/write/aaf_export.h"
#include "aaf/write/aaf_export_fixtures.h"
#include "aaf/write/aaf_read_back.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "app/engine/export_job_run.h"
#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "project/project_document.h"
#include "project/sounding_time.h"
#include "project/track_packing.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/ledger/file_provenance.h"
#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "support/document_globals.h"
#include "support/export_job_runner.h"
#include "support/temp_dir.h"

namespace deliveryagreement {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

// Deterministic noise, so that a lag of one sample shows in a cross-correlation.
std::vector<float> Noise(int frames, uint32_t seed) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (float& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = 0.4f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    return samples;
}

struct Bext {
    bool read = false;
    uint64_t timeReference = 0;
    std::string codingHistory;
};

Bext ReadBext(const std::string& path) {
    Bext out;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return out;
    SF_BROADCAST_INFO_VAR(4096) bext{};
    out.read = sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
    sf_close(file);
    out.timeReference = (uint64_t{bext.time_reference_high} << 32) | bext.time_reference_low;
    out.codingHistory.assign(bext.coding_history, strnlen(bext.coding_history, bext.coding_history_size));
    return out;
}

// The session's layers packed on their tracks and rendered into centred Voices, as a build leaves
// them; false when a layer has no Voice.
bool RenderSessionVoices() {
    RepackAllTracks(gDoc);
    ResetEngine(gEngine, kRate, static_cast<int>(gDoc.layers.size()));
    for (std::size_t i = 0; i < gDoc.layers.size(); ++i) {
        RenderLayer(gEngine, gDoc.layers[i], static_cast<int>(i), kRate, nullptr, 0, gDoc.events.data(), 0, 0,
                    false);
    }
    if (gEngine.voices.size() != gDoc.layers.size()) return false;
    for (Voice& voice : gEngine.voices) {
        voice.manualPlacement = true;
        voice.placementAmount = 1.0f;
        voice.azimuth = 0.0f;
    }
    gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
    gEngine.voicesReady.store(true);
    return true;
}

// Layers of one event on bus 0: a centred region at 1.4 s, a region panned hard right at a time of
// many digits, and a fill sounding 12.3 ms after its start whose last chunk, a closing repeat no
// longer than its crossfade, lies inside the chunk before it; it alone fades out.
class DeliveryAgreementTest : public testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        ASSERT_TRUE(aaftest::WriteTestWav(sounds_.File("centre.wav"), {Noise(3 * kRate, 1)}, kRate));
        ASSERT_TRUE(aaftest::WriteTestWav(sounds_.File("right.wav"), {Noise(3 * kRate, 2)}, kRate));
        ASSERT_TRUE(aaftest::WriteTestWav(sounds_.File("fill.wav"), {Noise(3 * kRate, 3)}, kRate));
        fs::create_directories(GetPrintsDir(user_.path().string()));
        {
            std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
            gDoc.totalDuration = 6.0f;
            Event event;
            InitEvent(event);
            event.time = 1.4f;
            event.duration = 4.0f;
            gDoc.events.push_back(event);
            AddRegion("Centre", "centre.wav", 1.4f, 0.8f);
            AddRegion("Right", "right.wav", 2.7182817f, 0.6f);
            Layer fill = MakeLayer("Fill", "fill.wav", 4.0f, 46000.0f / kRate);
            fill.procMode = kProcFill;
            fill.deconOffset = 0.0123f;
            fill.fadeIn = 0.0f;
            fill.fadeOut = 0.05f;
            fill.fillChunks = {{0, 20000, 0}, {60000, 20000, 4000}, {10000, 14000, 4000}, {90000, 2000, 2000}};
            gDoc.layers.push_back(fill);
            gDoc.built = true;
        }
        ASSERT_TRUE(RenderSessionVoices());
        gEngine.voices[1].azimuth = -1.5707963f;  // hard right
    }
    void TearDown() override {
        ResetDocumentGlobals();
    }

    Layer MakeLayer(const char* name, const char* file, float start, float duration) {
        Layer layer;
        layer.name = name;
        layer.filepath = sounds_.File(file);
        layer.eventIdx = 0;
        layer.startTime = start;
        layer.duration = duration;
        layer.sourceOffset = 0.5f;
        layer.sourceDuration = duration;
        layer.fmt = kFormatMono;
        layer.fadeIn = 0.01f;
        layer.fadeOut = 0.01f;
        return layer;
    }
    void AddRegion(const char* name, const char* file, float start, float duration) {
        gDoc.layers.push_back(MakeLayer(name, file, start, duration));
    }

    ExportJobSettings Settings() const {
        ExportJobSettings settings;
        settings.outDir = out_.File("Export");
        settings.baseName = "Reel";
        settings.formatAAF = true;
        settings.formatWAV = true;
        settings.wavTracks = true;
        settings.wavClips = true;
        settings.wavStems = true;
        settings.exportWavLayout = 1;  // 5.1 stems
        settings.aafHandles = true;
        settings.handles = 0.25f;
        settings.aafFillVirtual = true;
        settings.sampleRate = kRate;
        settings.fps = 25.0f;
        settings.duration = gDoc.totalDuration;
        for (int b = 0; b < gDoc.trackLayout.busCount; ++b) settings.busNames.push_back(gDoc.trackLayout.buses[b].name);
        settings.userFolder = user_.path().string();
        return settings;
    }

    qvtest::TempDir sounds_, out_, user_;
};

// The AAF's clips mixed down as its timeline plays them (clip gain, no fades), and the Tracks WAVs
// summed: the two are compared over the steady middle of every clip.
std::vector<double> MixClips(const SessionImport& session, int64_t frames) {
    std::vector<double> mix(static_cast<std::size_t>(frames), 0.0);
    std::map<std::string, std::vector<float>> media;
    for (const SessionClip& clip : session.clips) {
        auto& samples = media[clip.mediaPath];
        if (samples.empty()) samples = aaftest::ReadTestWav(clip.mediaPath).at(0);
        for (int64_t k = 0; k < clip.length; ++k) {
            const int64_t at = clip.start + k, from = clip.sourceOffset + k;
            if (at < 0 || at >= frames || from < 0 || from >= static_cast<int64_t>(samples.size())) continue;
            mix[static_cast<std::size_t>(at)] += clip.gain * samples[static_cast<std::size_t>(from)];
        }
    }
    return mix;
}

// The lag in -8..8 at which b best matches a over [first, end), and the level of a over b in dB there.
void Compare(const std::vector<double>& a, const std::vector<double>& b, int64_t first, int64_t end, int& lag,
             double& decibels) {
    double best = -1.0;
    for (int l = -8; l <= 8; ++l) {
        double sum = 0.0;
        for (int64_t i = first; i < end; ++i) sum += a[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i + l)];
        if (sum > best) {
            best = sum;
            lag = l;
        }
    }
    double ea = 0.0, eb = 0.0;
    for (int64_t i = first; i < end; ++i) {
        ea += a[static_cast<std::size_t>(i)] * a[static_cast<std::size_t>(i)];
        eb += b[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
    }
    decibels = 10.0 * std::log10(ea / std::max(eb, 1e-30));
}

TEST_F(DeliveryAgreementTest, EveryDeliveryOfALayerAgreesWithTheOthers) {
    ExportJob job;
    std::string log;
    ASSERT_TRUE(qvtest::RunExportJobToEnd(job, Settings(), log));
    ASSERT_FALSE(job.failed.load()) << ExportStatusText(job) << "\n" << log;
    EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
    const std::string outDir = out_.File("Export");
    const std::string aafPath = outDir + "/Reel/Reel.aaf";

    SessionImport session;
    ASSERT_TRUE(ImportAafTimeline(aafPath, outDir + "/Reel/Audio Files", session));
    ASSERT_FALSE(session.clips.empty());

    // Each clip sits where its essence's time reference and its source offset put it (a fill's
    // chunks share one essence, whose time reference places the first of them).
    std::map<std::string, const SessionClip*> firstOfMedia;
    for (const SessionClip& clip : session.clips) {
        const SessionClip*& first = firstOfMedia[clip.mediaPath];
        if (first == nullptr || clip.start < first->start) first = &clip;
    }
    for (const auto& [path, clip] : firstOfMedia) {
        SCOPED_TRACE(path);
        const Bext bext = ReadBext(path);
        ASSERT_TRUE(bext.read);
        EXPECT_EQ(static_cast<int64_t>(bext.timeReference) + clip->sourceOffset, clip->start);
    }

    // The AAF against the Tracks WAVs, over the steady part of every layer's audio.
    const int64_t frames = 6 * kRate;
    const std::vector<double> aaf = MixClips(session, frames);
    std::vector<double> tracks(static_cast<std::size_t>(frames), 0.0);
    for (const auto& entry : fs::directory_iterator(outDir + "/Reel/Tracks")) {
        const std::vector<std::vector<float>> file = aaftest::ReadTestWav(entry.path().string());
        ASSERT_EQ(file.size(), 1u) << entry.path() << ": every layer is mono, so is every track";
        for (std::size_t k = 0; k < file[0].size() && k < tracks.size(); ++k) tracks[k] += file[0][k];
    }
    struct Span {
        const char* what;
        int64_t first, end;  // frames after the layer's sounding sample
        int layer;
    };
    const Span spans[] = {
        {"centred region", 4800, 33600, 0},
        {"right-panned region", 4800, 24000, 1},
        {"first fill chunk", 2000, 14000, 2},
        {"fill chunk before the closing repeat", 38000, 43000, 2},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.what);
        const int64_t at = LayerSoundingSample(gDoc.layers[static_cast<std::size_t>(span.layer)], kRate);
        int lag = 99;
        double decibels = 99.0;
        Compare(aaf, tracks, at + span.first, at + span.end, lag, decibels);
        EXPECT_EQ(lag, 0);
        EXPECT_NEAR(decibels, 0.0, 0.1);
    }

    // The fill's fade-out is the AAF's: its track ends with the last chunk, a fade and the filler under it.
    AafStoredFile stored;
    std::string error;
    ASSERT_TRUE(ReadAafStoredFile(aafPath, stored, error)) << error;
    const AafObject* composition = aaftest::CompositionMob(stored);
    ASSERT_NE(composition, nullptr);
    bool fadeFound = false;
    for (std::uint32_t slot = 1; slot < 16; ++slot) {
        const std::vector<std::string> sequence = aaftest::DescribeSequence(stored, slot);
        if (sequence.size() < 3) continue;
        const std::string& clip = sequence[sequence.size() - 3];
        const std::string& fade = sequence[sequence.size() - 2];
        const std::string& filler = sequence.back();
        if (fade.rfind("T", 0) != 0 || filler.rfind("F", 0) != 0) continue;
        EXPECT_NE(clip.find("Fill"), std::string::npos) << clip;
        const std::string length = filler.substr(1);
        fadeFound = length != "0" && fade == "T" + length + "/" + length;
    }
    EXPECT_TRUE(fadeFound) << "the fill's fade-out";

    // Every WAV's coding history is one CR LF ended row naming its real width and channels; its
    // ledger record gives its own frames and duration; its manifest names its own print and gives
    // the layers' times back as they were.
    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(user_.path().string(), rows));
    int wavs = 0, clipsChecked = 0, sessions = 0;
    for (const PrintIndexRow& row : rows) {
        if (row.operation == "export_aaf") continue;
        if (row.operation == "export_session") {  // the export's session, recorded once with no file
            ++sessions;
            EXPECT_EQ(row.outputPath, "");
            continue;
        }
        SCOPED_TRACE(row.outputPath);
        ++wavs;
        SF_INFO info{};
        SNDFILE* file = sf_open(row.outputPath.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        sf_close(file);
        const Bext bext = ReadBext(row.outputPath);
        const char* mode = info.channels == 1 ? "M=mono," : (info.channels == 2 ? "M=stereo," : "M=multichannel,");
        EXPECT_EQ(bext.codingHistory.rfind("A=PCM,F=48000,W=24,", 0), 0u) << bext.codingHistory;
        EXPECT_NE(bext.codingHistory.find(mode), std::string::npos) << bext.codingHistory;
        ASSERT_GE(bext.codingHistory.size(), 2u);
        EXPECT_EQ(bext.codingHistory.substr(bext.codingHistory.size() - 2), "\r\n");

        const std::string record = qvtest::ReadFileBytes(GetPrintsDir(user_.path().string()) + "/" + row.recordPath);
        JsonValue root;
        ASSERT_TRUE(ParseJsonDocument(record, root));
        EXPECT_EQ(std::string(ReadJsonText(root, "frames")), std::to_string(info.frames));
        EXPECT_EQ(row.durationSec, static_cast<float>(static_cast<double>(info.frames) / kRate));

        ProvenanceInfo manifest;
        ASSERT_TRUE(ReadManifestFromIXML(ReadFileIXML(row.outputPath), manifest));
        EXPECT_EQ(manifest.printId, row.printId);
        if (row.operation != "export_clip") continue;
        ++clipsChecked;
        for (const Layer& layer : manifest.layers) {
            const auto same = std::find_if(gDoc.layers.begin(), gDoc.layers.end(),
                                           [&](const Layer& l) { return l.name == layer.name; });
            ASSERT_NE(same, gDoc.layers.end());
            EXPECT_EQ(layer.startTime, same->startTime) << layer.name;
            EXPECT_EQ(layer.deconOffset, same->deconOffset) << layer.name;
        }
        // A clip's time reference is its layer's sounding sample, as its AAF clip's place is.
        const auto layer = std::find_if(gDoc.layers.begin(), gDoc.layers.end(), [&](const Layer& l) {
            return row.outputPath.find(" - " + l.name) != std::string::npos;
        });
        ASSERT_NE(layer, gDoc.layers.end());
        EXPECT_EQ(static_cast<int64_t>(bext.timeReference), LayerSoundingSample(*layer, kRate));
    }
    EXPECT_EQ(clipsChecked, 3);
    EXPECT_EQ(sessions, 1);
    EXPECT_GE(wavs, 3 + 1 + 1);  // clips, a track, a 5.1 stem
    EXPECT_EQ(LayerSoundingSample(gDoc.layers[0], kRate), 67200);
}

// Sessions the AAF cannot hold as they are: each is exported by the export job and read back.
class DeliveryEdgeTest : public DeliveryAgreementTest {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        ASSERT_TRUE(aaftest::WriteTestWav(sounds_.File("a.wav"), {Noise(3 * kRate, 4)}, kRate));
        fs::create_directories(GetPrintsDir(user_.path().string()));
    }
    // One event holding the layers, rendered as a build leaves them.
    void Build(std::vector<Layer> layers, float length) {
        {
            std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
            gDoc.totalDuration = length;
            Event event;
            InitEvent(event);
            event.duration = length;
            gDoc.events.push_back(event);
            for (Layer& layer : layers) gDoc.layers.push_back(std::move(layer));
            gDoc.built = true;
        }
        ASSERT_TRUE(RenderSessionVoices());
    }
    // Bus 0 declares, slot by slot, a count of tracks of a channel format ({format, count}).
    static void DeclareBusTracks(std::initializer_list<std::pair<int, int>> slots) {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        Bus& bus = gDoc.trackLayout.buses[0];
        bus.slotCount = 0;
        for (const auto& [format, count] : slots) {
            bus.slots[bus.slotCount].fmt = format;
            bus.slots[bus.slotCount].trackCount = count;
            ++bus.slotCount;
        }
    }
    std::string Run(const ExportJobSettings& settings) {
        ExportJob job;
        std::string log;
        EXPECT_TRUE(qvtest::RunExportJobToEnd(job, settings, log));
        EXPECT_FALSE(job.failed.load()) << ExportStatusText(job) << "\n" << log;
        return log;
    }
};

// Layers at negative times, with a damaged offset, shorter than one sample and past the project's
// end: the log and the delivery report name each one the AAF leaves out, cuts or holds to one
// sample, and what the AAF holds sits where its essence's time reference says and sounds as the
// Tracks WAVs do, up to the project's end.
TEST_F(DeliveryEdgeTest, WhatTheAafLeavesOutOrCutsIsNamedAndTheRestAgrees) {
    Layer early = MakeLayer("Early", "a.wav", -0.2f, 0.6f);
    Layer gone = MakeLayer("Gone", "a.wav", -2.0f, 0.5f);
    Layer damaged = MakeLayer("Damaged", "a.wav", 2.0f, 0.5f);
    damaged.deconOffset = std::numeric_limits<float>::quiet_NaN();
    Layer blip = MakeLayer("Blip", "a.wav", 3.0f, 1.0e-5f);
    Layer tail = MakeLayer("Tail", "a.wav", 3.5f, 0.75f);
    Layer late = MakeLayer("Late", "a.wav", 4.0f, 0.5f);
    Build({early, gone, damaged, blip, tail, late}, 4.0f);
    ExportJobSettings settings = Settings();
    settings.wavClips = false;
    settings.wavStems = false;
    const std::string log = Run(settings);

    const std::string report = qvtest::ReadFileBytes(out_.File("Export") + "/Reel/Reel delivery.txt");
    for (const char* note : {"Early: starts before the timeline's start on ", "Gone: sounds wholly before the timeline's start - not in the AAF",
                             "Damaged: its sync offset is not a number - placed at its start",
                             "Blip: is shorter than one sample - delivered as one sample, as the mix plays it",
                             "Tail: runs past the project's end - its last 12000 samples (250.0 ms) are cut",
                             "Late: starts at or after the project's end - not in the AAF"}) {
        EXPECT_NE(log.find(std::string("[AAF] ") + note), std::string::npos) << note << "\n" << log;
        EXPECT_NE(report.find(std::string("  ") + note), std::string::npos) << note << "\n" << report;
    }
    EXPECT_NE(report.find(" - its first 9600 samples (200.0 ms) are cut\r\n"), std::string::npos) << report;

    const std::string outDir = out_.File("Export");
    SessionImport session;
    ASSERT_TRUE(ImportAafTimeline(outDir + "/Reel/Reel.aaf", outDir + "/Reel/Audio Files", session));
    ASSERT_EQ(session.clips.size(), 4u);  // Early, Damaged, Blip and Tail
    for (const SessionClip& clip : session.clips) {
        SCOPED_TRACE(clip.clipName);
        const Bext bext = ReadBext(clip.mediaPath);
        ASSERT_TRUE(bext.read);
        EXPECT_EQ(static_cast<int64_t>(bext.timeReference) + clip.sourceOffset, clip.start);
        EXPECT_LE(clip.start + clip.length, 4 * kRate);
    }
    const int64_t frames = 4 * kRate;
    const std::vector<double> aaf = MixClips(session, frames);
    std::vector<double> tracks(static_cast<std::size_t>(frames), 0.0);
    for (const auto& entry : fs::directory_iterator(outDir + "/Reel/Tracks")) {
        const std::vector<std::vector<float>> file = aaftest::ReadTestWav(entry.path().string());
        for (std::size_t k = 0; k < file[0].size() && k < tracks.size(); ++k) tracks[k] += file[0][k];
    }
    // The part of Early after zero, Damaged from its own start short of its fade-out, and Tail up to
    // the project's end.
    for (const int64_t first : {int64_t{0}, int64_t{2 * kRate}, int64_t{7 * kRate / 2}}) {
        int lag = 99;
        double decibels = 99.0;
        Compare(aaf, tracks, first + 1200, std::min(first + 7 * kRate / 20, frames - 8), lag, decibels);
        EXPECT_EQ(lag, 0) << first;
        EXPECT_NEAR(decibels, 0.0, 0.1) << first;
    }
}

// A session whose only sound in the AAF is its reverb return (its one layer's source went missing
// after it was rendered) still delivers that return, and each return is a print of its own: its iXML
// names its own print, the ledger's record of it gives its own frames, and its time reference
// places it.
TEST_F(DeliveryEdgeTest, AReverbReturnAloneIsDeliveredAsAPrintOfItsOwn) {
    ASSERT_TRUE(aaftest::WriteTestWav(sounds_.File("lost.wav"), {Noise(3 * kRate, 5)}, kRate));
    Build({MakeLayer("Lost", "lost.wav", 0.5f, 1.0f)}, 3.0f);
    gEngine.reverbSettings.enabled = true;
    fs::remove(sounds_.File("lost.wav"));
    ExportJobSettings settings = Settings();
    settings.formatWAV = false;
    settings.reverbStem = true;
    const std::string log = Run(settings);
    EXPECT_NE(log.find("[AAF] Lost: its source could not be read - not in the AAF"), std::string::npos) << log;
    const std::string outDir = out_.File("Export");
    EXPECT_NE(qvtest::ReadFileBytes(outDir + "/Reel/Reel delivery.txt")
                  .find("  Lost: its source could not be read - not in the AAF\r\n"),
              std::string::npos);

    SessionImport session;
    ASSERT_TRUE(ImportAafTimeline(outDir + "/Reel/Reel.aaf", outDir + "/Reel/Audio Files", session));
    ASSERT_EQ(session.clips.size(), 2u);
    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(user_.path().string(), rows));
    for (const SessionClip& clip : session.clips) {
        SCOPED_TRACE(clip.mediaPath);
        EXPECT_EQ(fs::path(clip.mediaPath).filename().string().rfind("Reverb ", 0), 0u);
        const Bext bext = ReadBext(clip.mediaPath);
        ASSERT_TRUE(bext.read);
        EXPECT_EQ(static_cast<int64_t>(bext.timeReference) + clip.sourceOffset, clip.start);
        EXPECT_EQ(bext.codingHistory.rfind("A=PCM,F=48000,W=24,M=mono,", 0), 0u) << bext.codingHistory;
        const std::vector<float> samples = aaftest::ReadTestWav(clip.mediaPath).at(0);
        EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](float v) { return v != 0.0f; }));

        ProvenanceInfo manifest;
        ASSERT_TRUE(ReadManifestFromIXML(ReadFileIXML(clip.mediaPath), manifest));
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const PrintIndexRow& r) {
            return fs::path(r.outputPath).filename() == fs::path(clip.mediaPath).filename();
        });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->operation, "export_aaf_reverb");
        EXPECT_EQ(manifest.printId, row->printId);
        const std::string record =
            qvtest::ReadFileBytes(GetPrintsDir(user_.path().string()) + "/" + row->recordPath);
        JsonValue root;
        ASSERT_TRUE(ParseJsonDocument(record, root));
        EXPECT_EQ(std::string(ReadJsonText(root, "frames")), std::to_string(samples.size()));
    }
    EXPECT_NE(session.clips[0].mediaPath, session.clips[1].mediaPath);
}

// Two layers sounding at once on a bus that declares one mono track fold into one: the export's
// log and its delivery report name every layer folded.
TEST_F(DeliveryEdgeTest, EveryFoldedLayerIsNamedInTheLogAndTheReport) {
    DeclareBusTracks({{kFormatMono, 1}});
    Build({MakeLayer("Knock", "a.wav", 0.5f, 1.0f), MakeLayer("Creak", "a.wav", 0.7f, 1.0f)}, 3.0f);
    ExportJobSettings settings = Settings();
    settings.wavClips = false;
    settings.wavStems = false;
    const std::string log = Run(settings);
    const std::string report = qvtest::ReadFileBytes(out_.File("Export") + "/Reel/Reel delivery.txt");
    for (const char* name : {"Knock", "Creak"}) {
        EXPECT_NE(log.find(std::string("[Delivery] ") + name + " folded into "), std::string::npos) << name << log;
        EXPECT_NE(report.find(std::string("      ") + name + " "), std::string::npos) << name << report;
    }
}

// A bus declaring "1 5.1 + 2 mono" under three mono layers sounding at once: nothing folds, and the
// third sounds on the 5.1 track of the AAF too, each clip where its essence's time reference says.
TEST_F(DeliveryEdgeTest, AWiderDeclaredTrackCarriesSoundInTheAaf) {
    DeclareBusTracks({{kFormat51, 1}, {kFormatMono, 2}});
    Build({MakeLayer("Hit 0", "a.wav", 0.5f, 1.5f), MakeLayer("Hit 1", "a.wav", 0.6f, 1.5f),
           MakeLayer("Hit 2", "a.wav", 0.7f, 1.5f)},
          3.0f);
    ExportJobSettings settings = Settings();
    settings.wavClips = false;
    settings.wavStems = false;
    settings.aafMultichannelTracks = false;  // the 5.1 track as six, named by their channels
    const std::string log = Run(settings);
    EXPECT_EQ(log.find("folded into"), std::string::npos) << log;

    const std::string outDir = out_.File("Export");
    SessionImport session;
    ASSERT_TRUE(ImportAafTimeline(outDir + "/Reel/Reel.aaf", outDir + "/Reel/Audio Files", session));
    int wideClipsHeard = 0;
    for (const SessionClip& clip : session.clips) {
        SCOPED_TRACE(clip.trackName);
        const Bext bext = ReadBext(clip.mediaPath);
        EXPECT_EQ(static_cast<int64_t>(bext.timeReference) + clip.sourceOffset, clip.start);
        const std::size_t dot = clip.trackName.rfind('.');
        const std::string suffix = dot == std::string::npos ? "" : clip.trackName.substr(dot);
        const bool wide = suffix == ".L" || suffix == ".R" || suffix == ".C" || suffix == ".LFE" || suffix == ".Ls" ||
                          suffix == ".Rs";
        const std::vector<float> samples = aaftest::ReadTestWav(clip.mediaPath).at(0);
        if (wide && std::any_of(samples.begin(), samples.end(), [](float v) { return std::fabs(v) > 0.01f; })) {
            ++wideClipsHeard;
        }
    }
    EXPECT_GE(wideClipsHeard, 1) << log;
}

}  // namespace deliveryagreement
