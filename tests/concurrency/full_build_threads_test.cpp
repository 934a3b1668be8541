// The full build on every processor, its rankings spread over the render helpers while they render
// the layers of earlier events, against the build one event after the other.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/state/globals.h"
#include "foundation/allowed_cpus.h"
#include "library/records/generation_random.h"
#include "library/records/sound_library.h"
#include "support/document_globals.h"
#include "support/full_build_compare.h"
#include "support/temp_dir.h"

namespace {

TEST(FullBuildThreads, SpreadRankingsAndHelperRendersLeaveWhatTheSerialBuildLeaves) {
    ResetDocumentGlobals();
    SetGenerationClock([] { return int64_t{1700000000}; });
    qvtest::TempDir dir;
    // Over a thousand rows, so every ranking is spread.
    ASSERT_NO_FATAL_FAILURE(qvtest::MakeFullBuildLibrary(dir, 6, 35));
    constexpr int kEvents = 8;
    qvtest::MakeFullBuildProject(kEvents);
    qvtest::SerialFullBuild();
    const qvtest::FullBuildResult serial = qvtest::CaptureFullBuild();
    ASSERT_GT(serial.layers.size(), static_cast<std::size_t>(kEvents));

    qvtest::CpuScope scope(AllowedCpus());
    qvtest::MakeFullBuildProject(kEvents);
    qvtest::PipelinedFullBuild();
    qvtest::ExpectSameFullBuild(qvtest::CaptureFullBuild(), serial);

    SetGenerationClock({});
    InitSoundLibrary(gLibrary);
    ResetDocumentGlobals();
}

}  // namespace
