// PCM hashes taken at once by several threads, each hashing beside its own decode: every hash is
// what one plain read of the file, folded a byte at a time, gives.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "provenance/ledger/pcm_hash.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// The hash over a whole read of the file, one byte at a time.
std::uint64_t PcmHashOfPlainRead(const std::string& path) {
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0;
    std::vector<std::int32_t> samples(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t frames = sf_readf_int(file, samples.data(), info.frames);
    sf_close(file);
    std::uint64_t hash = 0x14650fb0739d0383ULL;
    const auto fold = [&hash](std::uint64_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) hash = (hash ^ ((value >> (8 * b)) & 0xffu)) * 0x100000001b3ULL;
    };
    for (const std::int32_t sample : samples) fold(std::uint32_t(sample), 4);
    fold(std::uint64_t(frames), 8);
    fold(std::uint32_t(info.channels), 4);
    return hash == 0 ? 1 : hash;
}

TEST(PcmHashThreads, HashesTakenAtOnceEqualThePlainRead) {
    qvtest::TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::uint64_t> expected;
    for (int i = 0; i < 4; ++i) {
        qvtest::SoundFileShape shape;
        shape.format = SF_FORMAT_WAV | (i % 2 == 0 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
        shape.channels = 1 + 2 * i;
        shape.frames = (65536 / shape.channels + 1) * (3 + i) + 77 * i;  // several reads, a partial last one
        const std::string path = dir.File("take" + std::to_string(i) + ".wav");
        ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [i](std::int64_t n, int channel) {
            return float(0.3 * std::sin(0.001 * (i + 3) * double(n) + channel) + 0.001 * double(n % 7));
        }));
        paths.push_back(path);
        expected.push_back(PcmHashOfPlainRead(path));
        ASSERT_NE(expected.back(), 0u);
    }
    std::vector<std::uint64_t> got(paths.size() * 2);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] { got[t] = HashPcm(paths[t % paths.size()]); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], expected[t % paths.size()]) << paths[t % paths.size()];
}

}  // namespace
