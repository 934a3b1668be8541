#include "aaf/write/aaf_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aaf/file/aaf_ids.h"
#include "aaf/write/aaf_export_fixtures.h"
#include "aaf/write/aaf_export_session.h"
#include "aaf/write/aaf_read_back.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "export/wav/export_failure.h"
#include "project/project_document.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kExportRate = 48000;
using Texts = std::vector<std::string>;

using aaftest::ExportSession;

Texts SlotNames(const AafStoredFile& file) {
    Texts names;
    const AafObject* mob = aaftest::CompositionMob(file);
    for (std::uint32_t id = 1; mob != nullptr && id < 100; ++id) {
        const AafObject* slot = aaftest::SlotById(*mob, id);
        if (slot == nullptr) break;
        names.push_back(aaftest::Name(*slot, kPidMobSlotSlotName));
    }
    return names;
}

}  // namespace

TEST(ExportAAF, FourTrackModesGiveThePlannedTracksAndClips) {
    for (const aaftest::TrackMode& c : aaftest::kTrackModes) {
        SCOPED_TRACE(testing::Message() << "source " << c.sourceChannels << " multichannel " << c.multichannel);
        ExportSession s;
        s.args.sourceChannels = c.sourceChannels;
        s.args.multichannelTracks = c.multichannel;
        AafStoredFile file;
        ASSERT_TRUE(s.Run(&file)) << ExportFailureReason();
        EXPECT_EQ(SlotNames(file), c.tracks);
        ASSERT_EQ(s.exported.size(), 1u);
        EXPECT_EQ(s.exported[0].kind, "aaf");
        EXPECT_EQ(s.exported[0].path, s.AafPath());

        // Handles of 0.25 s around the one-second region: 12,000 samples on each side.
        const std::string hit = "FX2_000_Hit_ A_B_ " + s.Token() + "-t000002000.wav";
        const std::string ambL = "Amb1_001_Amb " + s.Token() + "-t000001000.L.wav";
        const std::string ambR = "Amb1_001_Amb " + s.Token() + "-t000001000.R.wav";
        EXPECT_EQ(aaftest::DescribeSequence(file, 1), (Texts{"F96000", "C48000@12000:" + hit}));
        if (c.multichannel) {
            EXPECT_EQ(aaftest::DescribeSequence(file, 2),
                      (Texts{"F48000", "M48000(C48000@12000:" + ambL + ",C48000@12000:" + ambR + ")"}));
        } else {
            EXPECT_EQ(aaftest::DescribeSequence(file, 2), (Texts{"F48000", "C48000@12000:" + ambL}));
            EXPECT_EQ(aaftest::DescribeSequence(file, 3), (Texts{"F48000", "C48000@12000:" + ambR}));
        }
        // The essence holds the region with its handles, as read from the sources.
        const auto hitEssence = aaftest::ReadTestWav(s.Essence(hit));
        ASSERT_EQ(hitEssence.size(), 1u);
        ASSERT_EQ(hitEssence[0].size(), 72000u);
        const auto ambEssence = aaftest::ReadTestWav(s.Essence(ambR));
        ASSERT_EQ(ambEssence.size(), 1u);
        ASSERT_EQ(ambEssence[0].size(), 72000u);
        for (std::size_t i : {0u, 12000u, 50000u, 71999u}) {
            EXPECT_NEAR(hitEssence[0][i], s.mono[0][kExportRate / 4 + i], 1.0 / 8388608.0) << i;
            EXPECT_NEAR(ambEssence[0][i], s.stereo[1][kExportRate / 4 + i], 1.0 / 8388608.0) << i;
        }
        // Nothing of the muted layer.
        for (const auto& entry : fs::directory_iterator(s.SessionFolder() + "/Audio Files")) {
            EXPECT_EQ(entry.path().filename().string().find("Muted"), std::string::npos);
        }
    }
}

TEST(ExportAAF, ClipStartsLandOnTheNearestSample) {
    ExportSession s;
    s.args.withHandles = false;
    s.args.fillVirtual = false;
    s.layers[0].startTime = 2.01f;  // a float just below 2.01 s: 96,479.9995 samples
    s.engine->voices[0].start = 2.01f;
    AafStoredFile file;
    ASSERT_TRUE(s.Run(&file)) << ExportFailureReason();
    const Texts sequence = aaftest::DescribeSequence(file, 1);
    ASSERT_FALSE(sequence.empty());
    EXPECT_EQ(sequence[0], "F96480");
}

TEST(ExportAAF, RenderedEssenceIsTheVoiceWithGainsEnvelopesSnapAndMarkers) {
    ExportSession s;
    s.args.withHandles = false;
    s.args.fillVirtual = false;
    s.args.snapToFrames = true;
    s.args.exportMarkers = true;
    s.layers[0].startTime = 2.01f;  // 96,480 samples snap to 96,000 (frames of 1,920)
    s.engine->voices[0].start = 2.01f;
    s.engine->voices[0].gain = 0.5f;
    s.layers[0].hasDeconGain = true;  // an envelope even without volume automation
    s.layers[0].deconGain.Fill(0.5f);
    AafStoredFile file;
    ASSERT_TRUE(s.Run(&file)) << ExportFailureReason();
    const std::string hit = "FX2_000_Hit_ A_B_ " + s.Token() + "-t000002010.wav";
    const Texts sequence = aaftest::DescribeSequence(file, 1);
    ASSERT_EQ(sequence.size(), 2u);
    EXPECT_EQ(sequence[0], "F96000");
    EXPECT_NE(sequence[1].find("C48000@0:" + hit), std::string::npos) << sequence[1];
    EXPECT_NE(sequence[1].find("V"), std::string::npos) << sequence[1];  // the envelope
    const std::size_t k = sequence[1].find("{K");  // the clip gain, a rational
    ASSERT_NE(k, std::string::npos) << sequence[1];
    const double numerator = std::stod(sequence[1].substr(k + 2));
    const double denominator = std::stod(sequence[1].substr(sequence[1].find('/', k) + 1));
    EXPECT_NEAR(numerator / denominator, 0.5, 1e-6) << sequence[1];

    // The essence is the Voice's render, sample by sample within one 24-bit step.
    const auto essence = aaftest::ReadTestWav(s.Essence(hit));
    ASSERT_EQ(essence.size(), 1u);
    const std::vector<float>& voice = s.engine->voices[0].left;
    ASSERT_EQ(essence[0].size(), voice.size());
    for (std::size_t i = 0; i < voice.size(); ++i) ASSERT_NEAR(essence[0][i], voice[i], 1.0 / 8388608.0) << i;

    // One marker per event, its text from the shape, duration and keywords.
    const AafObject* mob = aaftest::CompositionMob(file);
    ASSERT_NE(mob, nullptr);
    bool found = false;
    for (std::uint32_t id = 1; id < 100 && !found; ++id) {
        const AafObject* slot = aaftest::SlotById(*mob, id);
        if (slot == nullptr || slot->classId != kClassEventMobSlot) continue;
        const auto* markers = AafElements(*AafChild(*slot, kPidMobSlotSegment), kPidSequenceComponents);
        ASSERT_TRUE(markers && markers->size() == 1);
        EXPECT_EQ(aaftest::Name(*(*markers)[0], kPidEventComment), "Bloom,4.0,rain, roof");
        std::int64_t position = 0;
        GetAafInt(*(*markers)[0], kPidEventPosition, position);
        EXPECT_EQ(position, 96000);
        found = true;
    }
    EXPECT_TRUE(found);
}

TEST(ExportAAF, VirtualFillRefersToOneSourceFilePerChunk) {
    ExportSession s;
    Layer& fill = s.layers[0];
    fill.procMode = kProcFill;
    fill.fadeIn = 0.01f;
    fill.fadeOut = 0.01f;
    Voice& voice = s.engine->voices[0];
    voice.left.assign(3 * 48000 - 2 * 4800, 0.1f);
    voice.frameCount = static_cast<int>(voice.left.size());
    voice.fillChunkCount = 3;
    for (int j = 0; j < 3; ++j) voice.fillChunks[j] = FillChunk{j * 1000, 48000, 4800};
    s.layers[1].muted = true;
    AafStoredFile file;
    ASSERT_TRUE(s.Run(&file)) << ExportFailureReason();
    // One source file, the whole source, referred to by three clips.
    const fs::path audio = s.SessionFolder() + "/Audio Files";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(audio)) {
        ++files;
        EXPECT_NE(entry.path().filename().string().find("_src_"), std::string::npos);
        EXPECT_EQ(aaftest::ReadTestWav(entry.path().string())[0].size(), 3u * kExportRate);
    }
    EXPECT_EQ(files, 1);
    // The chunks where the render plays them, reading the source from the layer's offset (0.5 s,
    // 24,000) on: the first from s without the crossfade it enters with before the layer starts
    // (its source from 24,000 + 4,800), the others 4,800 before the chunks before them end (s +
    // 38,400 and s + 81,600, at 25,000 and 26,000), the last running to the Voice's end; crossfaded,
    // the fade-in only on the first, the fade-out only on the last (10 ms, 480 samples).
    std::string source;
    for (const auto& entry : fs::directory_iterator(audio)) source = entry.path().filename().string();
    const auto at = [&](int length, int offset) {
        return "C" + std::to_string(length) + "@" + std::to_string(offset) + ":" + source;
    };
    EXPECT_EQ(aaftest::DescribeSequence(file, 1),
              (Texts{"F96480", "T480/0", at(43200, 28800), "T4800/2400", at(48000, 25000), "T4800/2400",
                     at(52800, 26000), "T480/480", "F480"}));
}

TEST(ExportAAF, NothingInRangeWritesNothingAndRemovesItsFolders) {
    ExportSession s;
    s.args.workIn = 10.0f;
    s.args.workOut = 20.0f;
    EXPECT_FALSE(s.Run());
    EXPECT_EQ(ExportFailureReason(), "no clips were written - nothing in range, or every essence write failed");
    EXPECT_FALSE(fs::exists(s.dir.path() / "Exports"));
    EXPECT_TRUE(s.exported.empty());
}

// A re-export into the same folder that fails part-way (its reverb essence cannot grow past the
// file size limit, after its clips' essence was written) leaves the earlier AAF and every file it
// names as they were, the reverb's included, and takes only its own files with it.
TEST(ExportAAF, AFailedReExportLeavesTheEarlierAafAndEveryFileItNamesIntact) {
    ExportSession s;
    ReverbSettings reverb;
    s.engine->voicesReady.store(true);  // the reverb renders only over a ready engine
    s.args.reverbStem = true;
    s.args.reverbSettings = &reverb;
    ASSERT_TRUE(s.Run()) << ExportFailureReason();
    const std::string earlierToken = s.Token();
    const std::string earlierAaf = qvtest::ReadFileBytes(s.AafPath());
    std::map<std::string, std::string> earlier;  // every file of the session folder, with its bytes
    for (const auto& entry : fs::recursive_directory_iterator(s.SessionFolder())) {
        if (entry.is_regular_file()) earlier[entry.path().string()] = qvtest::ReadFileBytes(entry.path().string());
    }
    ASSERT_TRUE(earlier.count(s.Essence("Reverb " + earlierToken + ".L.wav"))) << "the reverb is named by its run";
    ASSERT_TRUE(earlier.count(s.Essence("Reverb " + earlierToken + ".R.wav")));
    ASSERT_EQ(earlier.size(), 6u);  // the AAF, three clip channels and the reverb pair

    ClearExportFailureReason();
    s.exported.clear();
    {
        qvtest::FileSizeLimit limit(400 * 1024);  // a clip's essence fits, the five-second reverb not
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(s.Run());
    }
    EXPECT_FALSE(ExportFailureReason().empty());
    EXPECT_TRUE(s.exported.empty());
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(s.SessionFolder())) {
        after[entry.path().string()] = entry.is_regular_file() ? qvtest::ReadFileBytes(entry.path().string()) : "";
    }
    after.erase(s.SessionFolder() + "/Audio Files");
    EXPECT_EQ(after.size(), earlier.size()) << "the failed run took its own files with it, and only those";
    for (const auto& [path, bytes] : earlier) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(after.count(path));
        EXPECT_TRUE(after[path] == bytes);
    }
    EXPECT_TRUE(qvtest::ReadFileBytes(s.AafPath()) == earlierAaf);
}

TEST(ExportAAF, FileSystemErrorsBecomeAReason) {
    ExportSession s;
    // The export folder's place is taken by a file.
    fs::create_directories(s.dir.path() / "Exports");
    qvtest::PutFile(s.dir, "Exports/Reel 2", "not a folder");
    EXPECT_FALSE(s.Run());
    EXPECT_FALSE(ExportFailureReason().empty());
}

TEST(ExportAAF, ADeclaredSurroundTrackIsSpatialisedIntoItsChannels) {
    for (bool multichannel : {false, true}) {
        SCOPED_TRACE(multichannel ? "multichannel" : "multi-mono");
        ExportSession s;
        TrackLayout layout;
        layout.busCount = 1;
        std::snprintf(layout.buses[0].name, sizeof(layout.buses[0].name), "Amb");
        layout.buses[0].slotCount = 1;
        layout.buses[0].slots[0].trackCount = 1;
        layout.buses[0].slots[0].fmt = kFormat51;
        layout.buses[0].tracksUsed = 1;
        s.args.busNames = {"Amb"};
        const int track = GetBusFirstTrack(layout, 0);
        char trackName[64] = {};
        FormatBusTrackName(layout.buses[0], 0, trackName, sizeof(trackName));
        s.layers[1].muted = true;
        s.layers[0].group = 0;
        s.layers[0].track = track;
        s.args.layout = &layout;
        s.args.multichannelTracks = multichannel;
        s.args.withHandles = false;
        AafStoredFile file;
        ASSERT_TRUE(s.Run(&file)) << ExportFailureReason();
        const std::string name = trackName;
        if (multichannel) {
            EXPECT_EQ(SlotNames(file), Texts{name});
        } else {
            EXPECT_EQ(SlotNames(file), (Texts{name + ".L", name + ".R", name + ".C", name + ".LFE", name + ".Ls",
                                              name + ".Rs"}));
        }
        // Six channel files of the mono layer; a centred mono voice sounds in C.
        const std::string base = "Amb2_000_Hit_ A_B_ " + s.Token() + "-t000002000";
        const auto centre = aaftest::ReadTestWav(s.Essence(base + ".C.wav"));
        ASSERT_EQ(centre.size(), 1u);
        EXPECT_EQ(centre[0].size(), static_cast<std::size_t>(kExportRate));
        for (const char* suffix : {".L", ".R", ".LFE", ".Ls", ".Rs"}) {
            EXPECT_TRUE(fs::exists(s.Essence(base + suffix + ".wav"))) << suffix;
        }
        const Texts sequence = aaftest::DescribeSequence(file, 1);
        ASSERT_EQ(sequence.size(), 2u);
        if (multichannel) {
            // Track order L C R Ls Rs LFE.
            const std::string expected = "M48000(C48000@0:" + base + ".L.wav,C48000@0:" + base + ".C.wav,C48000@0:" +
                                         base + ".R.wav,C48000@0:" + base + ".Ls.wav,C48000@0:" + base +
                                         ".Rs.wav,C48000@0:" + base + ".LFE.wav)";
            EXPECT_EQ(sequence[1], expected);
        } else {
            EXPECT_EQ(sequence[1], "C48000@0:" + base + ".L.wav");
            EXPECT_EQ(aaftest::DescribeSequence(file, 3)[1], "C48000@0:" + base + ".C.wav");
        }
    }
}

// An AAF whose save fails part-way (the file size limit stands in for a full disk: the small
// essence files fit, the AAF not) fails the run with the save's own reason and leaves nothing.
TEST(ExportAAF, AFailedSaveFailsTheRunWithItsReason) {
    ExportSession s;
    s.args.withHandles = false;
    for (Voice& voice : s.engine->voices) {
        voice.frameCount = 64;
        voice.left.resize(64);
        if (!voice.right.empty()) voice.right.resize(64);
    }
    {
        qvtest::FileSizeLimit limit(4 * 1024);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(s.Run());
    }
    EXPECT_EQ(ExportFailureReason().rfind("the AAF file could not be written: cannot write", 0), 0u)
        << ExportFailureReason();
    EXPECT_FALSE(fs::exists(s.SessionFolder()));
    EXPECT_TRUE(s.exported.empty());
}
