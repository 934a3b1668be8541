// The source probes' per-path caches: several build workers probe files at once while one of them
// empties the caches, as a new layer generation does.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <string>
#include <thread>
#include <vector>

#include "library/analysis/source_probes.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// Silence with one second of tone starting at `onset` seconds.
bool WriteBurst(const std::string& path, float onset) {
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    shape.rate = 8000;
    shape.frames = 3 * 8000;
    return qvtest::WriteSoundFile(path, shape, [onset](std::int64_t frame, int) {
        const float t = static_cast<float>(frame) / 8000.0f;
        // The sign flips every 8 frames, so the tone is a 500 Hz square wave at 8000 Hz. Outside
        // its one second the samples are exact zeros.
        return t >= onset && t < onset + 1.0f ? ((frame / 8) % 2 == 0 ? 0.5f : -0.5f) : 0.0f;
    });
}

// Results of both probes for one path, kept by the test as its reference while the caches are
// emptied.
struct Probed {
    std::vector<SourceSegment> segments;
    std::vector<float> envelope;
};

// Both probes run with fixed settings, so two results for one path can be compared directly.
Probed Probe(const std::string& path) {
    LibraryFile file = InitLibraryFile();
    file.path = path;
    return {DetectSourceSegments(file, 3.0f, 0.05f), ComputeSourceEnvelope(file, 20.0f)};
}

// Values are compared exactly, since the same file and settings must give the same numbers whether
// cached or computed afresh. The size check returns early, so the loop can't index past the end of
// the wanted segments.
void ExpectSame(const Probed& got, const Probed& want) {
    ASSERT_EQ(got.segments.size(), want.segments.size());
    for (std::size_t i = 0; i < got.segments.size(); ++i) {
        EXPECT_EQ(got.segments[i].start, want.segments[i].start);
        EXPECT_EQ(got.segments[i].end, want.segments[i].end);
        EXPECT_EQ(got.segments[i].peak, want.segments[i].peak);
    }
    EXPECT_EQ(got.envelope, want.envelope);
}

TEST(SourceProbeCaches, WorkersProbeDifferentAndSharedPathsWhileTheCachesAreEmptied) {
    qvtest::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(dir.File("burst" + std::to_string(i) + ".wav"));
        // Onsets run from 0 to 1.25 s, so the last tone ends at 2.25 s, inside the 3 s file. Each
        // file differs, so a result handed out for the wrong path would show.
        ASSERT_TRUE(WriteBurst(paths.back(), 0.25f * static_cast<float>(i)));
    }
    ClearSourceProbeCaches();
    std::vector<Probed> expected;
    for (const std::string& path : paths) expected.push_back(Probe(path));
    // The reference pass ran on one thread; emptying the caches again makes the workers start
    // without its entries.
    ClearSourceProbeCaches();

    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < 12; ++round) {
                // Worker w starts at its own file, so the workers meet on every path in turn.
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    const std::size_t index = (i + static_cast<std::size_t>(w)) % paths.size();
                    ExpectSame(Probe(paths[index]), expected[index]);
                }
                // Worker 0 empties the caches after rounds 3, 7 and 11, while the others may be in
                // the middle of a probe.
                if (w == 0 && round % 4 == 3) ClearSourceProbeCaches();
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (const std::string& path : paths) {
        // Worker 0's last round ends with a clear, so each path is probed again before its cache
        // entries are checked.
        Probe(path);
        EXPECT_TRUE(IsSourceSegmentCached(path));
        EXPECT_TRUE(IsSourceEnvelopeCached(path));
    }
    ClearSourceProbeCaches();
}

}  // namespace
