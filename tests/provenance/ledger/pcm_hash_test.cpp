#include "provenance/ledger/pcm_hash.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

TEST(PcmHashTest, StoredFormIsSixteenHexDigitsOrEmpty) {
    EXPECT_EQ(FormatPcmHash(0), "");
    EXPECT_EQ(FormatPcmHash(1), "0000000000000001");
    EXPECT_EQ(FormatPcmHash(0xABCDEF0123456789ULL), "abcdef0123456789");
}

}  // namespace
