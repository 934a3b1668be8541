// One small session exported by the export job as the program runs it (the AAF with its essence and
// every WAV kind), then read back from the written files alone: every delivery of a layer agrees with
// the others to the sample and to the tenth of a decibel, no fade is lost, the coding history and the
// ledger say what the files are, and stored times come back as they were.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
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
        RepackAllTracks(gDoc);
        ResetEngine(gEngine, kRate, static_cast<int>(gDoc.layers.size()));
        for (std::size_t i = 0; i < gDoc.layers.size(); ++i) {
            RenderLayer(gEngine, gDoc.layers[i], static_cast<int>(i), kRate, nullptr, 0, gDoc.events.data(),
                        0, 0, false);
        }
        ASSERT_EQ(gEngine.voices.size(), gDoc.layers.size());
        for (Voice& voice : gEngine.voices) {
            voice.manualPlacement = true;
            voice.placementAmount = 1.0f;
            voice.azimuth = 0.0f;
        }
        gEngine.voices[1].azimuth = -1.5707963f;  // hard right
        gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
        gEngine.voicesReady.store(true);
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

}  // namespace deliveryagreement
