// Files opened from bytes read ahead against the same files opened by their path: every container
// libsndfile tells by its content, sizes on both sides of the read-ahead, files that only a path
// opens, and files that open neither way.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/source/sndfile_open.h"
#include "audio/source/source_file.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// A decaying tone over noise, different in every channel.
float CaseSample(std::int64_t frame, int channel) {
    std::uint32_t state = static_cast<std::uint32_t>(frame * 2654435761u + static_cast<std::uint32_t>(channel) * 97u);
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * 0.05;
    const double tone = 0.5 * std::exp(-2.0 * frame / 48000.0) * std::sin(0.03 * (channel + 1) * frame);
    return static_cast<float>(tone + noise);
}

// Opens `path` both ways and holds the read-ahead open to the path's: the same answer, the same
// description and the same samples, also after a seek. `ahead` is whether the bytes read ahead serve.
void ExpectAheadMatchesPath(const std::string& path, bool ahead) {
    SF_INFO pathInfo{};
    std::unique_ptr<SNDFILE, SndFileCloser> byPath(OpenSndFileForRead(path, pathInfo));
    std::unique_ptr<ReadAheadFile, ReadAheadCloser> reader;
    SF_INFO aheadInfo{};
    std::unique_ptr<SNDFILE, SndFileCloser> byAhead(OpenSndFileReadAhead(path, reader, aheadInfo));
    EXPECT_EQ(reader != nullptr, ahead);
    ASSERT_EQ(byAhead != nullptr, byPath != nullptr);
    EXPECT_EQ(std::memcmp(&aheadInfo, &pathInfo, sizeof(SF_INFO)), 0);
    if (!byPath) return;
    const std::vector<float> a = qvtest::DecodeWithSeek(byAhead.get(), aheadInfo);
    const std::vector<float> b = qvtest::DecodeWithSeek(byPath.get(), pathInfo);
    ASSERT_EQ(a.size(), b.size());
    if (!a.empty()) {
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
    // Back to the start, as a shared source file is put back between probes.
    ASSERT_EQ(sf_seek(byAhead.get(), 0, SEEK_SET), sf_seek(byPath.get(), 0, SEEK_SET));
    EXPECT_EQ(qvtest::DecodeWithSeek(byAhead.get(), aheadInfo), qvtest::DecodeWithSeek(byPath.get(), pathInfo));
}

TEST(ReadAheadOpen, DecodesAsAnOpenByPathOnBothSidesOfTheReadAhead) {
    struct Case {
        const char* name;
        int format;
        int channels;
        std::int64_t frames;
        bool ahead;
    };
    // 16-bit mono WAV holds 44 header bytes and 2 per frame: the first three end just under, at
    // and just over the bytes read ahead; the long ones are read mostly through the descriptor.
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const Case cases[] = {
        {"under.wav", wav16, 1, 32745, true},
        {"at.wav", wav16, 1, 32746, true},
        {"over.wav", wav16, 1, 32747, true},
        {"long.wav", wav16, 1, 200000, true},
        {"stereo24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 15000, true},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 20000, true},
        {"wavex.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 20000, true},
        {"rf64.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 40000, true},
        {"w64.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1, 40000, true},
        {"aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 40000, true},
        {"caf.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 1, 30000, true},
        {"au.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 40000, true},
        {"ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 1, 40000, true},
        {"paf.paf", SF_FORMAT_PAF | SF_FORMAT_PCM_16, 1, 40000, true},
        {"svx.svx", SF_FORMAT_SVX | SF_FORMAT_PCM_16, 1, 40000, true},
        {"flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 40000, true},
        {"long.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 200000, true},
        {"raw.raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16, 1, 20000, false},
    };
    qvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        qvtest::SoundFileShape shape;
        shape.format = c.format;
        shape.channels = c.channels;
        shape.frames = c.frames;
        ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, CaseSample));
        if (c.format == wav16) {
            ASSERT_EQ(qvtest::ReadFileBytes(path).size(), 44 + 2 * static_cast<std::size_t>(c.frames));
        }
        ExpectAheadMatchesPath(path, c.ahead);
    }
}

TEST(ReadAheadOpen, TaggedBadAndOtherFilesOpenAsByPath) {
    qvtest::TempDir dir;
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    shape.frames = 4000;
    ASSERT_TRUE(qvtest::WriteSoundFile(dir.File("whole.wav"), shape, CaseSample));
    const std::string wav = qvtest::ReadFileBytes(dir.File("whole.wav"));
    shape.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    ASSERT_TRUE(qvtest::WriteSoundFile(dir.File("whole.flac"), shape, CaseSample));
    const std::string flac = qvtest::ReadFileBytes(dir.File("whole.flac"));
    // An ID3v2 tag of 20 bytes before the container: a virtual file's seeks would miss it.
    const std::string tag = std::string("ID3\x04\x00\x00\x00\x00\x00\x14", 10) + std::string(20, '\0');
    struct Bad {
        const char* name;
        std::string bytes;
        bool ahead;
    };
    const Bad bad[] = {
        {"nothing.wav", "", false},
        {"one_byte.wav", "R", false},
        {"part_header.wav", wav.substr(0, 20), false},
        {"header_only.wav", wav.substr(0, 44), true},
        {"cut_data.wav", wav.substr(0, 1001), true},
        {"text.wav", "not a sound at all, only words", false},
        {"tagged.flac", tag + flac, false},
        {"tagged.wav", tag + wav, false},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        ExpectAheadMatchesPath(qvtest::PutFile(dir, b.name, b.bytes), b.ahead);
    }
    SCOPED_TRACE("a folder");
    ExpectAheadMatchesPath(dir.File(""), false);
    ExpectAheadMatchesPath(dir.File("missing.wav"), false);
}

TEST(ReadAheadOpen, ASourceFileKeepsItsBytesUntilItsHandleIsClosed) {
    qvtest::TempDir dir;
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    shape.frames = 100000;
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, CaseSample));
    SharedSourceFile shared{path};
    SourceFile* first = UseSharedSourceFile(shared);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->readAhead, nullptr);
    const std::vector<float> once = qvtest::DecodeWithSeek(first->handle.get(), first->info);
    SourceFile* again = UseSharedSourceFile(shared);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qvtest::DecodeWithSeek(again->handle.get(), again->info), once);
    SourceFile text;
    const std::string words = qvtest::PutFile(dir, "words.wav", "only words");
    EXPECT_FALSE(OpenSourceFile(words, text));
    EXPECT_EQ(text.readAhead, nullptr);
    EXPECT_EQ(text.handle, nullptr);
}

}  // namespace
