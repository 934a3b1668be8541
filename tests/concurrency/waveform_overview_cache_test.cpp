// The waveform overview cache: build workers fill it while the timeline reads it and a project
// change empties it.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/source/waveform_overview.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// A constant level over 4000 frames at 8000 Hz gives half a second of sound, the length the
// timeline's size check counts on.
bool WriteTone(const std::string& path, float level) {
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    shape.rate = 8000;
    shape.frames = 4000;
    return qvtest::WriteSoundFile(path, shape, [level](std::int64_t, int) { return level; });
}

TEST(WaveformOverviewCache, WorkersFillWhileTheTimelineReads) {
    qvtest::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(dir.File("clip" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(WriteTone(paths.back(), 0.1f * (i + 1)));
    }
    ClearWaveformOverviews();
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < 20; ++round) {
                // Each worker starts at another path: worker 2 goes 2, 3 and so on to 7, then 0
                // and 1.
                for (size_t i = 0; i < paths.size(); ++i) LoadWaveformOverview(paths[(i + w) % paths.size()]);
                if (w == 0 && round % 5 == 4) ClearWaveformOverviews();  // a project change
            }
        });
    }
    std::thread timeline([&] {
        while (!stop.load()) {
            for (const std::string& path : paths) {
                // Finding nothing is normal here, as the path may not be loaded yet or was just
                // cleared. An overview that is found must already have its full size, never a
                // partly filled one.
                if (const auto overview = FindWaveformOverview(path)) {
                    EXPECT_EQ(overview->peak.size(), 100u);  // 0.5 s at 200 points a second
                    seen.fetch_add(1);
                }
            }
        }
    });
    for (auto& worker : workers) worker.join();
    // Set only after the workers are joined, so the timeline reads during the whole fill, and
    // before its own join, which would otherwise never return.
    stop.store(true);
    timeline.join();
    // Worker 0 clears after its last round too, so entries may be gone by now; loading every path
    // again makes the lookups below certain to have something to find.
    for (const std::string& path : paths) LoadWaveformOverview(path);
    for (const std::string& path : paths) EXPECT_TRUE(FindWaveformOverview(path));
    ClearWaveformOverviews();
}

}  // namespace
