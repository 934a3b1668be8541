// The source-weight probe on the open document, and the library's description lookup.

#include "app/engine/weight_probe.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "library/records/sound_library.h"
#include "library/scan/stored_weights.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// Gives the tests a library of one file with a stored weight of 0.7, a real tone on disk that the
// library does not know, and a file too short to be a sound. The probe's thread, queue, results
// and cache live in state_.
class WeightProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        palettes_.resize(1);
        palettes_[0].files.push_back({.path = "/lib/known.wav", .fileId = "00000000000000aa", .weight = 0.7f});
        tone_ = dir_.File("tone.wav");
        qvtest::SoundFileShape shape;
        shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        shape.frames = 24000;
        // The sine is computed for 48000 samples a second: 3000 cycles there make 16 samples a
        // cycle, and 24000 frames half a second.
        ASSERT_TRUE(qvtest::WriteSoundFile(tone_, shape, [](std::int64_t i, int) {
            return static_cast<float>(0.3 * std::sin(2.0 * 3.14159265358979 * 3000.0 * static_cast<double>(i) / 48000));
        }));
        ASSERT_TRUE(qvtest::WriteFileBytes(dir_.File("junk.wav"), "RIFF junk"));
    }
    void TearDown() override {
        // The probe is stopped before the document is reset and before state_ goes, because the
        // worker thread works on state_.
        StopWeightProbe(state_);
        ResetDocumentGlobals();
    }

    // The reference may dangle once another event is added, as the container can move its events.
    // Fill one event before adding the next.
    Event& AddEvent(int shape) {
        gDoc.events.emplace_back();
        gDoc.events.back().shape = shape;
        return gDoc.events.back();
    }
    // Waits for the worker alone. Its results reach the document with the next
    // ProbeLayerSourceWeights call.
    void FinishProbe() {
        if (state_.probeThread.joinable()) state_.probeThread.join();
    }

    qvtest::TempDir dir_;
    std::string tone_;
    std::vector<LibraryPalette> palettes_;
    WeightProbeState state_;
};

TEST_F(WeightProbeTest, BedOfLibraryFilesGetsItsWeightsWithoutAThread) {
    Event& bed = AddEvent(kShapeBed);
    bed.pinnedFiles = {"/lib/known.wav", "/moved/known.wav"};
    // The first file has no id and is found by its path; the second has a path the library lacks
    // and is found by its id. Both take the stored 0.7.
    bed.pinnedFileIds = {"", "00000000000000aa"};
    EXPECT_TRUE(ProbeLayerSourceWeights(state_, palettes_, false, 1.0));
    EXPECT_EQ(gDoc.events[0].bedLayerWeight, (std::vector<float>{0.7f, 0.7f}));
    EXPECT_FALSE(state_.probeThread.joinable());
    // The call at 1.0 sets the next probe two seconds later.
    EXPECT_EQ(state_.nextProbeTime, 3.0);
}

TEST_F(WeightProbeTest, ClipOutsideTheLibraryIsProbedOnceAndMissingFilesNever) {
    Event& clip = AddEvent(kShapeClip);
    std::strcpy(clip.pinnedFile, tone_.c_str());
    Event& bed = AddEvent(kShapeBed);
    bed.pinnedFiles = {dir_.File("junk.wav"), dir_.File("gone.wav"), dir_.File("junk.wav")};

    // This call returns false since it can only queue the files; no weight has reached an event
    // yet.
    EXPECT_FALSE(ProbeLayerSourceWeights(state_, palettes_, false, 1.0));
    EXPECT_EQ(state_.probeQueued.size(), 2u) << "the missing file is never queued, the repeated one once";
    FinishProbe();
    EXPECT_FALSE(state_.probeRunning.load());

    EXPECT_FALSE(ProbeLayerSourceWeights(state_, palettes_, true, 5.0)) << "nothing happens during a busy task";
    EXPECT_LT(gDoc.events[0].clipWeight, 0.0f);

    // The finished results are collected here, and true reports that weights in the document
    // changed.
    EXPECT_TRUE(ProbeLayerSourceWeights(state_, palettes_, false, 1.5));
    EXPECT_GT(gDoc.events[0].clipWeight, 0.6f) << "a 3 kHz tone is bright";
    EXPECT_EQ(gDoc.events[1].bedLayerWeight, (std::vector<float>{0.5f, -1.0f, 0.5f}))
        << "a file that cannot be analysed gets 0.5; a missing one stays without a weight";
    EXPECT_EQ(state_.weightCache.size(), 2u);

    // Later collections find nothing new to probe.
    EXPECT_FALSE(ProbeLayerSourceWeights(state_, palettes_, false, 10.0));
    // Passes when no thread was started or when a started one has already ended.
    EXPECT_FALSE(state_.probeThread.joinable() && state_.probeRunning.load());
    EXPECT_EQ(state_.probeQueued.size(), 2u);
}

TEST_F(WeightProbeTest, StoppedProbeStartsNoWork) {
    Event& clip = AddEvent(kShapeClip);
    std::strcpy(clip.pinnedFile, tone_.c_str());
    state_.probeStop = true;
    // The worker runs on the test's own thread here, so its effects can be read as soon as it
    // returns. With the stop flag set it leaves no result, and the next call starts no thread.
    ProbeSourceWeightsWorker(state_, {{"k", tone_}});
    EXPECT_TRUE(state_.results.empty());
    EXPECT_FALSE(state_.probeRunning.load());
    ProbeLayerSourceWeights(state_, palettes_, false, 1.0);
    EXPECT_FALSE(state_.probeThread.joinable());
}

TEST(LibraryDescriptionTest, FoundByIdOrPathAndNeverDuringAScan) {
    SoundLibrary library;
    library.palettes.resize(2);
    library.palettes[0].files.push_back({.path = "/a.wav", .description = "first"});
    library.palettes[1].files.push_back({.path = "/b.wav", .description = "by id", .fileId = "00000000000000bb"});
    // The same path stands in both palettes; the lookup gives the description from the earlier
    // palette.
    library.palettes[1].files.push_back({.path = "/a.wav", .description = "second"});
    EXPECT_EQ(FindLibraryDescription(library, "", "/a.wav"), "first");
    EXPECT_EQ(FindLibraryDescription(library, "00000000000000bb", "/elsewhere.wav"), "by id");
    EXPECT_EQ(FindLibraryDescription(library, "", ""), "");
    EXPECT_EQ(FindLibraryDescription(library, "", "/none.wav"), "");
    // The path that was found above now gives an empty text, because a running scan makes the
    // lookup answer nothing.
    library.scanning = true;
    EXPECT_EQ(FindLibraryDescription(library, "", "/a.wav"), "");
    library.scanning = false;
}

}  // namespace
