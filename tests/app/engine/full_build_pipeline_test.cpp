// The full build renders each event's layers on helpers while later events are generated, and its
// rankings borrow the helpers that are free. It must leave exactly what generating and rendering
// one event after the other leaves: every field of every layer and every sample of every voice,
// with one processor and with several; and the loudness it keeps for a voice is what measuring the
// voice's samples gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/state/globals.h"
#include "audio/dsp/cpu_features.h"
#include "foundation/allowed_cpus.h"
#include "library/records/generation_random.h"
#include "library/records/sound_library.h"
#include "support/document_globals.h"
#include "support/full_build_compare.h"
#include "support/temp_dir.h"

namespace {

class FullBuildPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        SetGenerationClock([] { return int64_t{1700000000}; });
    }
    void TearDown() override {
        AllowAvx2(true);
        SetGenerationClock({});
        InitSoundLibrary(gLibrary);
        ResetDocumentGlobals();
    }

    // The serial build, then the full build on one processor and on all of them; with oneByOne, the
    // full builds without the AVX2 copies, so that rankings score one candidate at a time.
    static void ExpectPipelinedBuildsMatchSerial(bool oneByOne = false) {
        qvtest::MakeFullBuildProject(kEvents);
        qvtest::SerialFullBuild();
        const qvtest::FullBuildResult serial = qvtest::CaptureFullBuild();
        ASSERT_GT(serial.layers.size(), static_cast<std::size_t>(kEvents));
        ASSERT_EQ(serial.voices.size(), serial.layers.size());

        const std::vector<int> cpus = AllowedCpus();
        ASSERT_FALSE(cpus.empty());
        const std::vector<std::vector<int>> runs = {{cpus.front()}, cpus};
        for (const std::vector<int>& run : runs) {
            SCOPED_TRACE(std::to_string(run.size()) + " processor(s)");
            qvtest::CpuScope scope(run);
            qvtest::MakeFullBuildProject(kEvents);
            AllowAvx2(!oneByOne);
            qvtest::PipelinedFullBuild();
            AllowAvx2(true);
            qvtest::ExpectSameFullBuild(qvtest::CaptureFullBuild(), serial);
        }
    }

    static constexpr int kSoundsPerCategory = 10;
    static constexpr int kEvents = 12;
    qvtest::TempDir dir_;
};

TEST_F(FullBuildPipelineTest, LeavesWhatTheSerialBuildLeavesOnOneAndOnSeveralProcessors) {
    ASSERT_NO_FATAL_FAILURE(qvtest::MakeFullBuildLibrary(dir_, kSoundsPerCategory, 0));
    ExpectPipelinedBuildsMatchSerial();
}

// Over a thousand rows, many scoring alike: long enough that rankings scored one by one are spread
// in stretches, while the serial build scores them in lanes where the processor allows.
TEST_F(FullBuildPipelineTest, SpreadRankingsOfAWideLibraryLeaveWhatTheSerialBuildLeaves) {
    ASSERT_NO_FATAL_FAILURE(qvtest::MakeFullBuildLibrary(dir_, kSoundsPerCategory, 20));
    ExpectPipelinedBuildsMatchSerial(true);
}

}  // namespace
