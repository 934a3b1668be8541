#include "provenance/ledger/pcm_hash.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "provenance/ledger/pcm_hash_wide.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// The hash as its definition states it, over the samples libsndfile's integer read gives.
std::uint64_t ExpectedPcmHash(const std::vector<std::int32_t>& samples, int channels) {
    std::uint64_t h = 0x14650fb0739d0383ULL;
    auto step = [&h](std::uint8_t byte) { h = (h ^ byte) * 0x100000001b3ULL; };
    for (const std::int32_t sample : samples) {
        const std::uint32_t bits = static_cast<std::uint32_t>(sample);
        for (int b = 0; b < 4; ++b) step(std::uint8_t(bits >> (8 * b)));
    }
    const std::uint64_t total = samples.size() / std::size_t(channels);
    for (int b = 0; b < 8; ++b) step(std::uint8_t(total >> (8 * b)));
    for (int b = 0; b < 4; ++b) step(std::uint8_t(std::uint32_t(channels) >> (8 * b)));
    return h == 0 ? 1 : h;
}

// The sample loop as it first stood, one byte at a time: what every faster form must equal.
std::uint64_t FoldByteLoop(std::uint64_t hash, const int* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(samples[i]);
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 0x100000001b3ULL;
    }
    return hash;
}

// Writes 16-bit samples in the given container; with bext when asked.
bool WritePcm16(const std::string& path, int format, int channels, const std::vector<short>& samples,
                bool withBext = false) {
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    if (withBext) {
        SF_BROADCAST_INFO bext {};
        std::strcpy(bext.description, "another tool's tag");
        std::strcpy(bext.originator_reference, "QV0000000000000000000000000000");
        sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
    }
    const sf_count_t frames = sf_count_t(samples.size()) / channels;
    const bool ok = sf_writef_short(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

std::vector<short> Ramp(std::size_t count) {
    std::vector<short> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = short((i * 7919) % 65536 - 32768);
    return samples;
}

std::vector<std::int32_t> AsIntSamples(const std::vector<short>& samples) {
    std::vector<std::int32_t> ints;
    for (const short s : samples) ints.push_back(std::int32_t(std::uint32_t(std::uint16_t(s)) << 16));
    return ints;
}

TEST(PcmHashTest, EqualsTheDefinitionAcrossChunkSizes) {
    qvtest::TempDir dir;
    struct Case {
        int channels;
        std::size_t frames;
    };
    // A few frames, exactly one chunk (65536 / C + 1 frames), and several chunks with a partial last one.
    const Case cases[] = {{1, 5}, {2, 32769}, {2, 70001}, {6, 10923 * 2 + 5}, {1, 65537}};
    for (const Case& c : cases) {
        const std::vector<short> samples = Ramp(c.frames * std::size_t(c.channels));
        const std::string path = dir.File("ramp" + std::to_string(c.channels) + "_" + std::to_string(c.frames) + ".wav");
        ASSERT_TRUE(WritePcm16(path, SF_FORMAT_WAV, c.channels, samples));
        EXPECT_EQ(HashPcm(path), ExpectedPcmHash(AsIntSamples(samples), c.channels)) << path;
    }
}

// Hashes already stored in ledgers: fixed texts, worked out apart from this code, that no change to
// the reading loop may move.
TEST(PcmHashTest, KnownFilesKeepTheirStoredHashes) {
    qvtest::TempDir dir;
    struct Case {
        int channels;
        std::size_t frames;
        const char* stored;
    };
    const Case cases[] = {{1, 5, "72a0e5d58b75368b"}, {2, 70001, "08e21b239470c516"}};
    for (const Case& c : cases) {
        const std::vector<short> samples = Ramp(c.frames * std::size_t(c.channels));
        const std::string path = dir.File("known" + std::to_string(c.channels) + ".wav");
        ASSERT_TRUE(WritePcm16(path, SF_FORMAT_WAV, c.channels, samples));
        EXPECT_EQ(FormatPcmHash(HashPcm(path)), c.stored) << path;
    }
}

TEST(PcmHashTest, TwentyFourBitSamplesHashAsTheIntegerReadGivesThem) {
    qvtest::TempDir dir;
    const std::string path = dir.File("deep.wav");
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    std::vector<std::int32_t> samples;
    for (int i = 0; i < 2000; ++i) samples.push_back(std::int32_t(std::uint32_t((i * 40503) & 0xffffff) << 8));
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(sf_writef_int(file, samples.data(), 1000), 1000);
    sf_close(file);
    EXPECT_EQ(HashPcm(path), ExpectedPcmHash(samples, 2));
}

TEST(PcmHashTest, SameSamplesHashAlikeWhateverTheWrapping) {
    qvtest::TempDir dir;
    const std::vector<short> samples = Ramp(2 * 3000);
    const std::string plain = dir.File("plain.wav");
    ASSERT_TRUE(WritePcm16(plain, SF_FORMAT_WAV, 2, samples));
    const std::uint64_t expected = HashPcm(plain);
    ASSERT_NE(expected, 0u);
    const std::string tagged = dir.File("renamed take ~QV12345678.wav");
    ASSERT_TRUE(WritePcm16(tagged, SF_FORMAT_WAV, 2, samples, true));
    ASSERT_NE(qvtest::ReadFileBytes(tagged), qvtest::ReadFileBytes(plain));
    EXPECT_EQ(HashPcm(tagged), expected);
    const std::string aiff = dir.File("same.aiff");
    ASSERT_TRUE(WritePcm16(aiff, SF_FORMAT_AIFF, 2, samples));
    EXPECT_EQ(HashPcm(aiff), expected);
    const std::string flac = dir.File("same.flac");
    ASSERT_TRUE(WritePcm16(flac, SF_FORMAT_FLAC, 2, samples));
    EXPECT_EQ(HashPcm(flac), expected);
    // One sample changed, or the same samples read as another channel count, is another print.
    std::vector<short> changed = samples;
    changed[4001] ^= 1;
    const std::string other = dir.File("other.wav");
    ASSERT_TRUE(WritePcm16(other, SF_FORMAT_WAV, 2, changed));
    EXPECT_NE(HashPcm(other), expected);
    const std::string mono = dir.File("mono.wav");
    ASSERT_TRUE(WritePcm16(mono, SF_FORMAT_WAV, 1, samples));
    EXPECT_NE(HashPcm(mono), expected);
}

TEST(PcmHashTest, SilenceStillHashes) {
    qvtest::TempDir dir;
    const std::string path = dir.File("silence.wav");
    const std::vector<short> zeros(4800, 0);
    ASSERT_TRUE(WritePcm16(path, SF_FORMAT_WAV, 1, zeros));
    EXPECT_EQ(HashPcm(path), ExpectedPcmHash(AsIntSamples(zeros), 1));
    EXPECT_NE(HashPcm(path), 0u);
}

TEST(PcmHashTest, WhatHoldsNoReadableSamplesGivesNoHash) {
    qvtest::TempDir dir;
    const std::string empty = dir.File("empty.wav");
    ASSERT_TRUE(WritePcm16(empty, SF_FORMAT_WAV, 2, {}));
    const std::string zeroBytes = qvtest::PutFile(dir, "zero.wav", "");
    const std::string text = qvtest::PutFile(dir, "notes.wav", "these are not samples, only words\n");
    const std::string fifo = dir.File("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // opening it for reading would block forever
    const std::string cases[] = {empty, zeroBytes, text, fifo, dir.path().string(), dir.File("missing.wav"), ""};
    for (const std::string& path : cases) EXPECT_EQ(HashPcm(path), 0u) << path;
}

// Every length from none to past sixteen of the wide fold's 512-byte blocks, so that every tail
// length meets every block count, from buffers at every offset within a cache line, carried on from
// hashes whose low bytes take every value, over samples shaped as each depth gives them.
TEST(PcmHashTest, FoldEqualsTheByteLoopAtEveryLength) {
    std::printf("[PcmHash] wide fold %s on this processor\n", PcmHashWideAvailable() ? "runs" : "does not run");
    std::mt19937_64 random(20240517);
    struct Shape {
        const char* name;
        std::uint32_t keep;  // the bits of a random word that a sample of this depth can hold
        std::uint32_t set;
    };
    const Shape shapes[] = {
        {"32-bit", 0xffffffffu, 0},  {"24-bit", 0xffffff00u, 0},    {"16-bit", 0xffff0000u, 0},
        {"silence", 0, 0},           {"all ones", 0, 0xffffffffu},  {"sign bits", 0x80000000u, 0},
        {"low byte only", 0xffu, 0},
    };
    constexpr std::size_t kMostSamples = 2100;
    std::vector<int> buffer(kMostSamples + 16);
    for (const Shape& shape : shapes) {
        for (std::size_t count = 0; count <= kMostSamples; ++count) {
            const std::size_t offset = count % 16;
            for (std::size_t i = 0; i < count; ++i) {
                buffer[offset + i] = int((std::uint32_t(random()) & shape.keep) | shape.set);
            }
            const std::uint64_t start = random();
            const int* samples = buffer.data() + offset;
            ASSERT_EQ(FoldPcmSamples(start, samples, count), FoldByteLoop(start, samples, count))
                << shape.name << ", " << count << " samples from " << std::hex << start;
        }
    }
}

// Whole files, through the reads and the overlap of decoding and hashing: a decaying chord with a
// breath of noise at every depth and in odd channel counts, long enough for several reads and a
// partial last one, hashed as a plain read of all their samples through the byte loop gives.
TEST(PcmHashTest, FilesHashAsTheByteLoopOverTheirWholeRead) {
    qvtest::TempDir dir;
    struct Case {
        int channels;
        int format;
    };
    const Case cases[] = {
        {1, SF_FORMAT_WAV | SF_FORMAT_PCM_24},  {2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {3, SF_FORMAT_WAV | SF_FORMAT_PCM_24},  {5, SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {7, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {3, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::int64_t readFrames = 65536 / c.channels + 1;
        qvtest::SoundFileShape shape;
        shape.format = c.format;
        shape.channels = c.channels;
        shape.frames = 2 * readFrames + 1237;
        std::minstd_rand noise(std::uint32_t(index + 1));
        const std::string path = dir.File("take " + std::to_string(index++) + (c.format & SF_FORMAT_FLAC ? ".flac" : ".wav"));
        ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [&](std::int64_t frame, int channel) {
            const double t = double(frame) / 48000.0;
            const double chord = std::sin(2 * M_PI * 220.0 * t) + 0.5 * std::sin(2 * M_PI * 277.2 * t + channel) +
                                 0.3 * std::sin(2 * M_PI * 329.6 * t);
            return float(0.45 * std::exp(-2.0 * t) * chord + 0.02 * (double(noise() % 2001) / 1000.0 - 1.0));
        })) << path;
        SF_INFO info {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << path;
        std::vector<std::int32_t> samples(std::size_t(info.frames) * std::size_t(info.channels));
        const sf_count_t read = sf_readf_int(file, samples.data(), info.frames);
        sf_close(file);
        ASSERT_EQ(read, shape.frames) << path;
        EXPECT_EQ(HashPcm(path), ExpectedPcmHash(samples, c.channels)) << path;
    }
}

TEST(PcmHashTest, StoredFormIsSixteenHexDigitsOrEmpty) {
    EXPECT_EQ(FormatPcmHash(0), "");
    EXPECT_EQ(FormatPcmHash(1), "0000000000000001");
    EXPECT_EQ(FormatPcmHash(0xABCDEF0123456789ULL), "abcdef0123456789");
}

}  // namespace
