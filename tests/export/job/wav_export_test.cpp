// The WAV export of each kind on small sessions held in a private engine: the signal of each kind
// against the Voices' own renders, what the stems and tracks leave out, the names of stems, tracks
// and clips, and a kind that fails leaving nothing behind.
#include "export/job/wav_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_offline_render.h"
#include "audio/render/voice.h"
#include "export/wav/export_failure.h"
#include "support/riff_walker.h"
#include "foundation/fixed_text.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace wavexporttest {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The names of the folder's own entries, sorted.
Names EntryNames(const std::string& folder) {
    Names names;
    // A folder that cannot be read gives an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare with fixed lists.
    // Expected lists must be in the same byte order, where "." comes before "_".
    std::sort(names.begin(), names.end());
    return names;
}
constexpr int kRate = 48000;

// A session of Voices in a private engine, with the plan's layer copies they point at.
struct Session {
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    DeliveryPlan plan;
    ExportJobSettings settings;
    std::vector<ExportedFile> files;
    std::vector<std::string> perEventIXML;
    std::string sessionIXML = "<BWFXML>\n</BWFXML>\n";
    qvtest::TempDir dir;
    float duration = 2.0f;

    Session() {
        // Only a path; the folder is left for the export to create, and some tests check that it
        // never appears.
        settings.outDir = dir.File("Out");
        plan.layout.busCount = 2;
        CopyFixedText(plan.layout.buses[0].name, "Hits");
        CopyFixedText(plan.layout.buses[1].name, "Amb");
        // Well above the 0.2 peak of a single test voice, which lets a mixdown be compared with
        // the bare render.
        engine->limiterThreshold = 0.85f;
    }

    // A mono Voice of `seconds` at `start` on bus `bus`, lane `lane`, a sine of `hz`.
    Voice& AddVoice(const std::string& name, int bus, int lane, float start, float seconds, float hz) {
        // The plan's layer, the engine's voice and its fade times are added together and share one
        // index. Tests change a layer through plan.layers[i] and its voice through
        // engine->voices[i].
        Layer layer;
        layer.name = name;
        layer.group = bus;
        layer.groupTrack = lane;
        layer.eventIdx = 0;
        layer.startTime = start;
        layer.duration = seconds;
        layer.fmt = kFormatMono;
        plan.layers.push_back(layer);
        Voice voice;
        InitVoice(voice);
        voice.layerIndex = static_cast<int>(plan.layers.size()) - 1;
        voice.layerId = layer.id;
        voice.group = bus;
        voice.start = start;
        voice.placedStart = start;
        voice.duration = seconds;
        voice.frameCount = static_cast<int>(seconds * kRate);
        voice.left.resize(static_cast<std::size_t>(voice.frameCount));
        for (int k = 0; k < voice.frameCount; ++k) {
            // The sine starts at the voice's own first frame, so its samples do not depend on
            // where the voice is placed.
            voice.left[static_cast<std::size_t>(k)] = 0.2f * std::sin(6.2831853f * hz * float(k) / kRate);
        }
        engine->voices.push_back(std::move(voice));
        // Fades of 10 ms and 20 ms, 480 and 960 frames, leave most of even a quarter-second voice
        // at full gain.
        engine->attackTimes.push_back(0.01f);
        engine->releaseTimes.push_back(0.02f);
        engine->voicesReady.store(true);
        // The reference points into the vector, so a later AddVoice may invalidate it.
        return engine->voices.back();
    }

    // Bus `bus` declares one slot of `tracks` tracks of `format`.
    void Declare(int bus, int tracks, int format) {
        Bus& declared = plan.layout.buses[bus];
        // Replaces what the bus declared before: slot 0 becomes its only slot.
        declared.slotCount = 1;
        declared.slots[0].trackCount = tracks;
        declared.slots[0].fmt = format;
    }

    // Numbers the tracks as a repack would: each bus's lanes after the busses before it.
    void NumberTracks() {
        for (int b = 0; b < plan.layout.busCount; ++b) {
            // The count is the highest lane in use plus one, so lanes 0 and 2 would give three
            // tracks. Deferred layers count too, and a bus without layers gets none.
            int lanes = 0;
            for (const Layer& layer : plan.layers) {
                if (layer.group == b) lanes = std::max(lanes, layer.groupTrack + 1);
            }
            plan.layout.buses[b].tracksUsed = lanes;
        }
        // A second pass, because the layers are numbered from the layout and its counts must be
        // complete first.
        for (Layer& layer : plan.layers) layer.track = GetBusFirstTrack(plan.layout, layer.group) + layer.groupTrack;
    }

    WavExportOptions Options(int kind) {
        // The options hold pointers to the session's own members, so the session has to outlive
        // them.
        WavExportOptions options;
        options.kind = kind;
        options.exportName = "Reel";
        options.perEventIXML = &perEventIXML;
        options.sessionIXML = &sessionIXML;
        options.exportedFiles = &files;
        options.appVersion = "9.9";
        return options;
    }

    int Run(const WavExportOptions& options, float workIn = -1.0f, float workOut = -1.0f) {
        // Numbered on every run and not in AddVoice, because tests move layers to other busses
        // after adding them.
        NumberTracks();
        // Keeps the export's printed output out of the test log; it is dropped once the run is
        // over.
        testing::internal::CaptureStdout();
        const int n = ExportWAV(settings, plan, *engine, kRate, plan.layout, duration, options, workIn, workOut);
        testing::internal::GetCapturedStdout();
        return n;
    }

    // The Voice's own stereo render over the range: what a mix of it alone must hold.
    std::vector<float> VoiceRender(int index, float gain, float rangeStart, int64_t frames) {
        // Returns the left side only. The render takes the whole gain from the caller, so bus and
        // master gains have to be multiplied in beforehand.
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        RenderVoiceStereo(engine->voices[static_cast<std::size_t>(index)], index, *engine, left.data(), right.data(),
                          frames, kRate, gain, rangeStart);
        return left;
    }

    // The centre sum (L + R) / sqrt 2 of the Voice's stereo render: what its mono delivery holds.
    std::vector<float> VoiceCentreSum(int index, float gain, float rangeStart, int64_t frames) {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        RenderVoiceStereo(engine->voices[static_cast<std::size_t>(index)], index, *engine, left.data(), right.data(),
                          frames, kRate, gain, rangeStart);
        // A centred voice has x / sqrt 2 on each side; the two add up to x * sqrt 2, and this
        // factor brings that back to x.
        for (std::size_t k = 0; k < left.size(); ++k) left[k] = (left[k] + right[k]) * 0.70710678f;
        return left;
    }

    Names Listing(const std::string& sub = "") const {
        return EntryNames(sub.empty() ? settings.outDir : settings.outDir + "/" + sub);
    }
};

void ExpectSamplesNear(const std::vector<float>& actual, const std::vector<float>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    // Stops at the first sample that differs and prints its index, so a shifted signal does not
    // flood the log.
    for (std::size_t k = 0; k < actual.size(); ++k) ASSERT_NEAR(actual[k], expected[k], tolerance) << k;
}

TEST(ExportWAV, StereoMixdownOfOneVoiceIsItsRender) {
    Session s;
    s.duration = 2.5f;
    s.AddVoice("Hit", 0, 0, 0.5f, 1.0f, 440.0f);
    s.engine->groupGain[0].store(0.5f);
    s.engine->masterGain.store(0.8f);
    ASSERT_EQ(s.Run(s.Options(kExportMixdown)), 1);
    const qvtest::ReadBack file = qvtest::ReadWavFile(s.settings.outDir + "/Reel.wav");
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.rate, kRate);
    ASSERT_EQ(file.samples[0].size(), 120000u);  // 2.5 s at 48 kHz exactly
    // 0.4 is the bus gain 0.5 times the master gain 0.8.
    ExpectSamplesNear(file.samples[0], s.VoiceRender(0, 0.4f, 0.0f, 120000), 1e-5);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].kind, "mixdown");
    EXPECT_EQ(s.files[0].channelLayout, "stereo");
    EXPECT_DOUBLE_EQ(s.files[0].duration, 2.5);

    // A work area: the range only, its start as the time reference.
    Session w;
    w.AddVoice("Hit", 0, 0, 0.5f, 1.0f, 440.0f);
    WavExportOptions options = w.Options(kExportMixdown);
    // One hour; the work area's 0.75 s are added to it, which gives the 3600.75 expected below.
    options.startTC = 3600.0f;
    ASSERT_EQ(w.Run(options, 0.75f, 1.25f), 1);
    const qvtest::ReadBack area = qvtest::ReadWavFile(w.settings.outDir + "/Reel.wav");
    // The area from 0.75 s to 1.25 s is 24000 frames. The right channel is compared with a left
    // render, which works because the voice is centred.
    ExpectSamplesNear(area.samples[1], w.VoiceRender(0, 1.0f, 0.75f, 24000), 1e-5);
    EXPECT_DOUBLE_EQ(w.files[0].start, 3600.75);
}

TEST(ExportWAV, MultichannelMixdownsHaveTheirFormatsChannels) {
    struct Case {
        int format;
        int channels;
        const char* layout;
    };
    for (const Case& c : {Case{kOutput51, 6, "5.1"}, Case{kOutput71, 8, "7.1"}, Case{kOutput714, 12, "7.1.4"},
                          Case{kOutputAmbix, 4, "AmbiX"}}) {
        SCOPED_TRACE(c.layout);
        Session s;
        s.AddVoice("Hit", 0, 0, 0.0f, 1.0f, 440.0f);
        WavExportOptions options = s.Options(kExportMixdown);
        options.outputFormat = c.format;
        // Also takes the speaker formats through the diffuse path.
        options.spatialDiffuse = 0.5f;
        ASSERT_EQ(s.Run(options), 1);
        const qvtest::ReadBack file = qvtest::ReadWavFile(s.settings.outDir + "/Reel.wav");
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.channels, c.channels);
        // The session's 2 s, although the voice ends after one: the file covers the range and not
        // just the sound.
        EXPECT_EQ(file.samples[0].size(), 96000u);
        // The peak is taken over all channels, since where the voice lands depends on the format.
        float peak = 0.0f;
        for (const std::vector<float>& channel : file.samples) {
            for (float v : channel) peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.01f);
        EXPECT_EQ(s.files[0].channels, c.channels);
        EXPECT_EQ(s.files[0].channelLayout, c.layout);
    }
}

TEST(ExportWAV, EachStemHoldsOnlyItsBussVoicesAndDeferredLayersAreLeftOut) {
    Session s;
    s.AddVoice("Hit", 0, 0, 0.0f, 1.0f, 440.0f);
    s.AddVoice("Wind", 1, 0, 0.5f, 1.0f, 97.0f);
    s.AddVoice("Late", 1, 1, 0.0f, 1.0f, 1500.0f);
    s.plan.layers[2].foldState = kFoldDeferred;
    // The third bus is added after the voices, and the line below moves "Late" onto it.
    s.plan.layout.busCount = 3;
    CopyFixedText(s.plan.layout.buses[2].name, "Deferred only");
    s.plan.layers[2].group = 2;  // its bus holds nothing else
    // Two stems for three busses: a bus whose only layer is deferred gets no file.
    ASSERT_EQ(s.Run(s.Options(kExportStems)), 2);
    EXPECT_EQ(s.Listing(), (Names{"Reel - Amb.wav", "Reel - Hits.wav"}));
    const auto hits = qvtest::ReadWavFile(s.settings.outDir + "/Reel - Hits.wav");
    const auto amb = qvtest::ReadWavFile(s.settings.outDir + "/Reel - Amb.wav");
    ExpectSamplesNear(hits.samples[0], s.VoiceRender(0, 1.0f, 0.0f, 96000), 1e-5);
    // "Late" was added with a voice on bus 1, so this also shows that nothing of a deferred layer
    // reaches that stem.
    ExpectSamplesNear(amb.samples[0], s.VoiceRender(1, 1.0f, 0.0f, 96000), 1e-5);
}

TEST(ExportWAV, BusAndTrackNamesStayInsideTheFolderAndApart) {
    Session s;
    s.plan.layout.busCount = 4;
    // A path separator, a parent-folder name, and two busses with the same name that also needs
    // cleaning.
    const char* names[] = {"a/b", "..", "x:y", "x:y"};
    for (int b = 0; b < 4; ++b) {
        CopyFixedText(s.plan.layout.buses[b].name, names[b]);
        s.AddVoice("Hit", b, 0, 0.0f, 0.5f, 200.0f + 100.0f * b);
    }
    ASSERT_EQ(s.Run(s.Options(kExportStems)), 4);
    // The slash and the colon become underscores, and the second "x:y" gets "_2". The dots stay,
    // since behind "Reel - " they are no longer a folder name of their own.
    EXPECT_EQ(s.Listing(), (Names{"Reel - ...wav", "Reel - a_b.wav", "Reel - x_y.wav", "Reel - x_y_2.wav"}));
    ASSERT_EQ(s.Run(s.Options(kExportTracks)), 4);
    EXPECT_EQ(s.Listing("Tracks"),
              (Names{"Reel - .. 01.wav", "Reel - a_b 01.wav", "Reel - x_y 01.wav", "Reel - x_y 01_2.wav"}));
    // The folder above the export folder holds nothing new, so no bus name led a file out of it.
    EXPECT_EQ(EntryNames(s.dir.path().string()), (Names{"Out"}));
}

TEST(ExportWAV, TracksFollowTheDeclarationsWhenFittedAndLeaveDeferredLayersOut) {
    for (bool fitted : {true, false}) {
        SCOPED_TRACE(fitted ? "fitted" : "unfitted");
        Session s;
        s.plan.layout.busCount = 1;
        // Four tracks are declared but the voices use only lanes 0 and 1, so the two modes must
        // differ in their file count.
        s.Declare(0, 4, kFormatMono);
        s.AddVoice("A", 0, 0, 0.0f, 1.0f, 300.0f);
        s.AddVoice("B", 0, 1, 0.0f, 1.0f, 500.0f);
        // Shares lane 1 with "B" and overlaps it, so it would be heard in track 2 if its deferred
        // layer were not left out.
        s.AddVoice("Gone", 0, 1, 0.5f, 1.0f, 900.0f);
        s.plan.layers[2].foldState = kFoldDeferred;
        WavExportOptions options = s.Options(kExportTracks);
        options.deliveryFitted = fitted;
        // Fitted, every declared track gets a file, the empty ones included; unfitted, only the
        // two lanes in use do.
        ASSERT_EQ(s.Run(options), fitted ? 4 : 2);
        EXPECT_EQ(s.Listing("Tracks").size(), fitted ? 4u : 2u);
        // Track 2 holds B alone, at its bus gain, in one channel: the centred Voice's signal at the
        // level of its stereo render's centre sum, not one leg of it (3 dB down).
        const auto second = qvtest::ReadWavFile(s.settings.outDir + "/Tracks/Reel - Hits 02.wav");
        ASSERT_TRUE(second.opened);
        EXPECT_EQ(second.channels, 1);
        // Voice 1 is "B". The mono file is held against the sum of both sides of its stereo
        // render.
        ExpectSamplesNear(second.samples[0], s.VoiceCentreSum(1, 1.0f, 0.0f, 96000), 1e-5);
    }
}

TEST(ExportWAV, SurroundTracksGetTheirChannelsAndAnLfeSendForLowBandLayers) {
    for (int lowBand : {0, 1}) {
        Session s;
        s.plan.layout.busCount = 1;
        s.Declare(0, 1, kFormat51);
        s.AddVoice("Rumble", 0, 0, 0.0f, 1.0f, 60.0f);
        s.plan.layers[0].fmt = kFormat51;
        // With lowBand 1, band 0 gets 1.0 and the others 0.1; with lowBand 0 it is the other way
        // round. Only the balance of the bands changes between the two passes, not the voice.
        for (int b = 0; b < kBandCount; ++b) s.plan.layers[0].bandEnergy[b] = (b == 0) == (lowBand == 1) ? 1.0f : 0.1f;
        ASSERT_EQ(s.Run(s.Options(kExportTracks)), 1);
        const auto file = qvtest::ReadWavFile(s.settings.outDir + "/Tracks/Reel - Hits 01.wav");
        ASSERT_TRUE(file.opened);
        ASSERT_EQ(file.channels, 6);
        EXPECT_EQ(s.files[0].channelLayout, "5.1");
        float lfePeak = 0.0f;
        // In 5.1 the LFE is the fourth channel, after left, right and centre.
        for (float v : file.samples[3]) lfePeak = std::max(lfePeak, std::fabs(v));
        if (lowBand == 1) {
            EXPECT_GT(lfePeak, 0.01f);
        } else {
            EXPECT_LT(lfePeak, 1e-6f);
        }
    }
}

TEST(ExportWAV, ClipNamesAreCleanedAndUnique) {
    Session s;
    // The third name is already what the second becomes once it is cleaned and numbered, so a name
    // made unique has to be checked against literal ones as well. The empty names fall back to
    // "clip".
    for (const char* name : {"Door/Slam", "Door/Slam", "Door_Slam_2", "", ""}) {
        s.AddVoice(name, 0, 0, 0.0f, 0.25f, 440.0f);
    }
    // Starts at 1.5 s, outside the work area of 0 s to 1 s used first, so that run writes five
    // clips and the run over the whole session six.
    s.AddVoice("Outside", 0, 0, 1.5f, 0.25f, 440.0f);
    WavExportOptions options = s.Options(kExportClips);
    options.startTC = 10.0f;
    ASSERT_EQ(s.Run(options, 0.0f, 1.0f), 5);
    EXPECT_EQ(s.Listing("Clips"), (Names{"Reel - Door_Slam.wav", "Reel - Door_Slam_2.wav", "Reel - Door_Slam_2_2.wav",
                                         "Reel - clip.wav", "Reel - clip_2.wav"}));
    // A clip is its Voice at its static and bus gain, with its own fades, at its own time.
    s.engine->voices[0].gain = 0.5f;
    s.engine->groupGain[0].store(0.5f);
    // Emptied so that files[0] below is the first clip of the second run.
    s.files.clear();
    ASSERT_EQ(s.Run(options), 6);
    const auto clip = qvtest::ReadWavFile(s.settings.outDir + "/Clips/Reel - Door_Slam.wav");
    // 0.25 s at 48 kHz: a clip is as long as its voice, not as the range.
    ASSERT_EQ(clip.samples[0].size(), 12000u);
    const std::vector<float>& voice = s.engine->voices[0].left;
    EXPECT_NEAR(clip.samples[0][6000], 0.25f * voice[6000], 1e-5);
    EXPECT_NEAR(clip.samples[0][0], 0.0f, 1e-6);  // the fade-in starts at silence
    EXPECT_DOUBLE_EQ(s.files[0].start, 10.0);
    EXPECT_EQ(s.files[0].eventIndex, 0);
}

TEST(ExportWAV, PrintTokensEndTheNamesAndEveryFileIsListedWithItsPrint) {
    Session s;
    s.AddVoice("Hit", 0, 0, 0.0f, 0.5f, 440.0f);
    WavExportOptions options = s.Options(kExportStems);
    options.embedPrintToken = true;
    ASSERT_EQ(s.Run(options), 1);
    ASSERT_EQ(s.files.size(), 1u);
    const ExportedFile& file = s.files[0];
    // The token stands between the stem's name and the extension, and it is the one recorded for
    // the file in the list.
    EXPECT_EQ(file.path, s.settings.outDir + "/Reel - Hits " + file.print.printToken + ".wav");
    const qvtest::RiffFile riff = qvtest::WalkRiff(file.path);
    const qvtest::RiffChunk* bext = riff.Find("bext");
    ASSERT_NE(bext, nullptr);
    // In a bext chunk the description takes 256 bytes and the originator 32, so the originator
    // reference starts at byte 288.
    EXPECT_EQ(bext->body.substr(288, 28), file.print.printRef);
    // The coding history names the program with the version from the options, the kind of file and
    // the token.
    EXPECT_NE(bext->body.find("T=Quorvane 9.9 stem " + file.print.printToken), std::string::npos);
    ASSERT_NE(riff.Find("iXML"), nullptr);
    // Only the beginning is compared, so whatever follows the session's document in the chunk does
    // not matter.
    EXPECT_EQ(riff.Find("iXML")->body.substr(0, s.sessionIXML.size()), s.sessionIXML);
}

TEST(ExportWAV, NothingToExportWritesNothingAndRecordsNoReason) {
    struct Case {
        const char* name;
        bool voices;
        float duration;
        float workIn, workOut;
    };
    // The last case has sound but a range of 1e-5 s, which is 0.48 of a frame and is cut to none.
    for (const Case& c : {Case{"no voices", false, 2.0f, -1, -1}, Case{"empty range", true, 0.0f, -1, -1},
                          Case{"less than a frame", true, 1e-5f, -1, -1}}) {
        SCOPED_TRACE(c.name);
        // The reason outlives a session, so one left by an earlier test has to be cleared before
        // this one can expect it empty.
        ClearExportFailureReason();
        Session s;
        if (c.voices) s.AddVoice("Hit", 0, 0, 0.0f, 0.5f, 440.0f);
        s.duration = c.duration;
        EXPECT_EQ(s.Run(s.Options(kExportMixdown), c.workIn, c.workOut), 0);
        // Not even the folder is created when there is nothing to write.
        EXPECT_FALSE(fs::exists(s.settings.outDir));
        EXPECT_EQ(ExportFailureReason(), "");
    }
    // A work area of no length means the whole project.
    Session s;
    s.AddVoice("Hit", 0, 0, 0.0f, 0.5f, 440.0f);
    // Start and end are both 1.0, and the file comes out with the session's full 2 s.
    ASSERT_EQ(s.Run(s.Options(kExportMixdown), 1.0f, 1.0f), 1);
    EXPECT_DOUBLE_EQ(s.files[0].duration, 2.0);
}

// Each kind's later file is larger than the size limit lets a file grow, its first one is not.
TEST(ExportWAV, AKindThatFailsLeavesNoneOfItsFilesOrFolders) {
    struct Case {
        const char* name;
        int kind;
        bool reverbStem;
    };
    for (const Case& c : {Case{"clips", kExportClips, false}, Case{"tracks", kExportTracks, false},
                          Case{"the reverb stem, then stems", kExportStems, true}}) {
        SCOPED_TRACE(c.name);
        ClearExportFailureReason();
        Session s;
        // Two levels that do not exist yet, so the clean-up has to remove "deep" as well as "Out".
        s.settings.outDir = s.dir.File("deep/Out");
        s.AddVoice("Short", 0, 0, 0.0f, 0.5f, 440.0f);
        // Four times as long as "Short" and on a bus of its own, so its clip is the larger one and
        // comes second.
        s.AddVoice("Long", 1, 0, 0.0f, 2.0f, 440.0f);
        s.Declare(1, 1, kFormat51);  // a 5.1 track: six times a mono track's bytes
        s.plan.layers[1].fmt = kFormat51;
        ReverbSettings reverb;
        reverb.enabled = true;
        WavExportOptions options = s.Options(c.kind);
        options.reverbStem = c.reverbStem;
        options.reverb = &reverb;
        // Makes the tracks follow the declaration above, which gives the second track its six
        // channels.
        options.deliveryFitted = true;
        if (c.reverbStem) {
            // The reverb stem (stereo) fits under the limit, the 5.1 stems do not; the export
            // folder is one the test made, which stays.
            s.settings.outDir = s.dir.File("Out");
            fs::create_directories(s.settings.outDir);
            options.outputFormat = kOutput51;
        }
        int written = 0;
        {
            // The limit object lives only in this block, around the export. A 5.1 file of 2 s has
            // 576000 samples, more than the 409600 bytes allowed at any sample width; the stereo
            // reverb stem has 192000 and gets 1 MiB.
            qvtest::FileSizeLimit limit(c.reverbStem ? 1024 * 1024 : 400 * 1024);
            ASSERT_TRUE(limit.active());
            written = s.Run(options);
        }
        // The file that was finished before the failure is not counted either.
        EXPECT_EQ(written, 0);
        EXPECT_FALSE(ExportFailureReason().empty());
        EXPECT_TRUE(s.files.empty()) << "nothing of the kind is listed for the ledger";
        if (c.reverbStem) {
            // The folder is still there but empty: the reverb stem, which fitted, was removed
            // along with the stem that failed.
            EXPECT_EQ(s.Listing(), Names{});
        } else {
            EXPECT_FALSE(fs::exists(s.dir.File("deep"))) << "the folders it created go too";
        }
    }
}

TEST(ExportWAV, AnExportFolderThatCannotBeMadeIsAReason) {
    ClearExportFailureReason();
    Session s;
    s.AddVoice("Hit", 0, 0, 0.0f, 0.5f, 440.0f);
    // A plain file under the folder's name makes creating the folder fail, whatever rights the
    // test runs with.
    qvtest::PutFile(s.dir, "Out", "a file where the folder should be");
    EXPECT_EQ(s.Run(s.Options(kExportMixdown)), 0);
    EXPECT_NE(ExportFailureReason().find("could not be created"), std::string::npos) << ExportFailureReason();

    // Cleared again, so the check at the end cannot pass on the first half's reason.
    ClearExportFailureReason();
    Session clips;
    clips.AddVoice("Hit", 0, 0, 0.0f, 0.5f, 440.0f);
    // This time the export folder exists and only its subfolder is blocked, so the reason has to
    // name "Clips".
    qvtest::PutFile(clips.dir, "Out/Clips", "in the way");
    EXPECT_EQ(clips.Run(clips.Options(kExportClips)), 0);
    EXPECT_NE(ExportFailureReason().find("Clips"), std::string::npos) << ExportFailureReason();
}

}  // namespace wavexporttest
