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

std::uint64_t FoldBytesOneByOne(std::uint64_t hash, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    return hash;
}

// The forms of the wide fold this processor runs. An x86-64 processor with AVX2 and the 256-bit
// carry-less multiplication runs at least the AVX2 form, so that the comparisons of each form with
// the byte loop never pass by comparing nothing.
std::vector<PcmWideForm> FormsThatRun() {
    std::vector<PcmWideForm> forms;
    for (const PcmWideForm form : {PcmWideForm::Avx512, PcmWideForm::Avx2}) {
        if (PcmWideFormRuns(form)) forms.push_back(form);
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq")) {
        EXPECT_TRUE(PcmWideFormRuns(PcmWideForm::Avx2)) << "the AVX2 form does not run on a processor that has AVX2";
    }
#endif
    return forms;
}

const char* FormName(PcmWideForm form) { return form == PcmWideForm::Avx512 ? "AVX-512" : "AVX2"; }

// `bytes` folded through the form, its tail through the byte loop, against the byte loop alone: the
// form must fold every whole block, and give the byte loop's hash.
::testing::AssertionResult FormFoldsAsTheByteLoop(PcmWideForm form, std::uint64_t start, const unsigned char* bytes,
                                                  std::size_t count) {
    std::uint64_t hash = start;
    const std::size_t folded = FoldPcmBytesWideAs(form, hash, bytes, count);
    if (folded != count / 512 * 512) {
        return ::testing::AssertionFailure() << FormName(form) << " folded " << folded << " of " << count << " bytes";
    }
    hash = FoldBytesOneByOne(hash, bytes + folded, count - folded);
    const std::uint64_t expected = FoldBytesOneByOne(start, bytes, count);
    if (hash != expected) {
        return ::testing::AssertionFailure() << FormName(form) << " over " << count << " bytes from " << std::hex << start
                                             << " gives " << hash << ", the byte loop " << expected;
    }
    return ::testing::AssertionSuccess();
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
    for (const PcmWideForm form : FormsThatRun()) std::printf("[PcmHash] wide fold runs as %s\n", FormName(form));
    EXPECT_EQ(PcmHashWideAvailable(), !FormsThatRun().empty());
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

// Each form the processor runs, called on its own (the fastest alone is what FoldPcmSamples takes):
// random bytes of lengths around a block and across many blocks (past the eight halves or blocks
// that a form keeps in flight), from pointers at every offset in a vector, carried on from random
// hashes and from low bytes 0 and 0xff; all zeros and all 0xff; and each byte value at each place
// of a block among zeros.
TEST(PcmHashTest, EveryWideFormFoldsAsTheByteLoop) {
    std::mt19937_64 random(20250611);
    std::vector<unsigned char> buffer(40 * 512 + 64);
    const auto fill = [&](std::size_t count, int shape) {
        for (std::size_t i = 0; i < count; ++i) buffer[i] = shape == 0 ? (unsigned char)(random()) : shape == 1 ? 0 : 0xff;
    };
    const std::uint64_t lowBytes[] = {0, 0xff, 0x80, 0x7f};
    for (const PcmWideForm form : FormsThatRun()) {
        const std::size_t lengths[] = {0, 1, 2, 511, 512, 513, 1023, 1024, 1025, 1536, 2047, 4096, 4096 + 511, 8 * 512 + 1,
                                       9 * 512, 16 * 512 + 300, 23 * 512 + 257, 37 * 512 + 511, 40 * 512};
        for (const std::size_t count : lengths) {
            for (int shape = 0; shape < 3; ++shape) {
                for (const std::uint64_t low : lowBytes) {
                    fill(count + 32, shape);
                    const std::uint64_t start = (random() & ~std::uint64_t(0xff)) | low;
                    const std::size_t offset = random() % 32;
                    ASSERT_TRUE(FormFoldsAsTheByteLoop(form, start, buffer.data() + offset, count)) << "shape " << shape;
                    ASSERT_TRUE(FormFoldsAsTheByteLoop(form, random(), buffer.data() + offset, count)) << "shape " << shape;
                }
            }
        }
        // Every count of blocks up to twenty, each with a tail.
        for (std::size_t blocks = 0; blocks <= 20; ++blocks) {
            const std::size_t count = blocks * 512 + random() % 512;
            fill(count, 0);
            ASSERT_TRUE(FormFoldsAsTheByteLoop(form, random(), buffer.data(), count));
        }
        // One byte of each value at each place of a block, the rest zeros.
        std::vector<unsigned char> block(512, 0);
        for (std::size_t place = 0; place < block.size(); ++place) {
            for (int value = 1; value < 256; ++value) {
                block[place] = (unsigned char)(value);
                ASSERT_TRUE(FormFoldsAsTheByteLoop(form, random(), block.data(), block.size())) << "byte " << place << " = " << value;
            }
            block[place] = 0;
        }
    }
}

// Whole files, through the reads and the overlap of decoding and hashing: a decaying chord with a
// breath of noise at every depth and in odd channel counts, long enough for several reads and a
// partial last one, hashed as a plain read of all their samples through the byte loop gives; and
// those decoded samples folded through each wide form as through the byte loop.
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
        for (const PcmWideForm form : FormsThatRun()) {
            EXPECT_TRUE(FormFoldsAsTheByteLoop(form, 0x14650fb0739d0383ULL,
                                               reinterpret_cast<const unsigned char*>(samples.data()), samples.size() * 4))
                << path;
        }
    }
}

TEST(PcmHashTest, StoredFormIsSixteenHexDigitsOrEmpty) {
    EXPECT_EQ(FormatPcmHash(0), "");
    EXPECT_EQ(FormatPcmHash(1), "0000000000000001");
    EXPECT_EQ(FormatPcmHash(0xABCDEF0123456789ULL), "abcdef0123456789");
}

}  // namespace
