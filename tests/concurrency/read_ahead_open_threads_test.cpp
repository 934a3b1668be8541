// Render workers opening sources at once: each opens from bytes it read ahead, some files only open
// by their path and some not at all, and every worker reads what one thread alone reads.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio/source/source_file.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// Every frame of the file through a SourceFile's handle, twice, as a shared source file that is not
// held in memory is used by probes; empty when it does not open.
std::vector<float> ReadTwice(const std::string& path) {
    SharedSourceFile shared{path};
    shared.holdFrames = false;
    std::vector<float> out;
    for (int pass = 0; pass < 2; ++pass) {
        SourceFile* file = UseSharedSourceFile(shared);
        if (file == nullptr) return {};
        const std::vector<float> frames = qvtest::DecodeWithSeek(file->handle.get(), file->info);
        out.insert(out.end(), frames.begin(), frames.end());
    }
    return out;
}

TEST(ReadAheadOpenThreads, WorkersOpenAndReadFilesAtOnceAsOneThreadDoes) {
    qvtest::TempDir dir;
    std::vector<std::string> paths;
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_RAW | SF_FORMAT_PCM_16};
    for (int i = 0; i < 12; ++i) {
        const std::string path = dir.File("tone" + std::to_string(i) + ".snd");
        if (i % 5 == 4) {
            ASSERT_TRUE(qvtest::WriteFileBytes(path, "RIFF broken"));
        } else {
            qvtest::SoundFileShape shape;
            shape.format = formats[i % 4];
            shape.frames = 3000 + 9000 * i;  // some files longer than the bytes read ahead
            ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [i](std::int64_t n, int) {
                return static_cast<float>(0.2 * std::sin(0.002 * (i + 5) * static_cast<double>(n)));
            }));
        }
        paths.push_back(path);
    }
    std::vector<std::vector<float>> expected;
    for (const std::string& path : paths) expected.push_back(ReadTwice(path));

    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    const std::size_t index = (i + static_cast<std::size_t>(w) * 3) % paths.size();
                    EXPECT_EQ(ReadTwice(paths[index]), expected[index]) << paths[index];
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
}

}  // namespace
