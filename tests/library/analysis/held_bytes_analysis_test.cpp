// Files decoded from the bytes their signature read left, and from bytes an open read ahead, against
// the same files opened afresh: sizes on both sides of the signature's blocks (which are as long as
// the read-ahead), every container the scan reads, and bad files.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/source/sndfile_open.h"
#include "foundation/quick_file_hash.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/library_file_writer.h"
#include "library/records/library_records.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

struct HeldCase {
    const char* name;
    int format;
    int channels;
    std::int64_t frames;
    bool held;  // whether the bytes alone open it
    bool titled = true;
};

// A decaying noisy tone with a title, so that strings and levels are read too.
bool WriteCaseFile(const std::string& path, const HeldCase& c) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    if (c.titled) sf_set_string(file, SF_STR_TITLE, "Held bytes");
    std::vector<float> frames(static_cast<std::size_t>(c.frames * c.channels));
    std::uint32_t state = 5;
    for (std::int64_t i = 0; i < c.frames; ++i) {
        for (int ch = 0; ch < c.channels; ++ch) {
            state = state * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * 0.05;
            const double tone = 0.5 * std::exp(-2.0 * i / 48000.0) * std::sin(0.03 * (ch + 1) * i);
            frames[static_cast<std::size_t>(i * c.channels + ch)] = static_cast<float>(tone + noise);
        }
    }
    const bool ok = sf_writef_float(file, frames.data(), c.frames) == c.frames;
    sf_close(file);
    return ok;
}

std::string RowText(const LibraryFile& row) {
    std::string text;
    AppendLibraryFileRow(row, text);
    return text;
}

// Opens `path` from bytes read ahead and by its path: the same answer, the same description and the
// same samples, also after a seek and after a rewind. `ahead` is whether the bytes read ahead serve.
void ExpectAheadMatchesFresh(const std::string& path, bool ahead) {
    SF_INFO pathInfo{};
    std::unique_ptr<SNDFILE, SndFileCloser> byPath(OpenSndFileForRead(path, pathInfo));
    std::unique_ptr<ReadAheadFile, ReadAheadCloser> reader;
    SF_INFO aheadInfo{};
    std::unique_ptr<SNDFILE, SndFileCloser> byAhead(OpenSndFileReadAhead(path, reader, aheadInfo));
    EXPECT_EQ(reader != nullptr, ahead);
    ASSERT_EQ(byAhead != nullptr, byPath != nullptr);
    EXPECT_EQ(std::memcmp(&aheadInfo, &pathInfo, sizeof(SF_INFO)), 0);
    if (!byPath) return;
    EXPECT_EQ(qvtest::DecodeWithSeek(byAhead.get(), aheadInfo), qvtest::DecodeWithSeek(byPath.get(), pathInfo));
    ASSERT_EQ(sf_seek(byAhead.get(), 0, SEEK_SET), sf_seek(byPath.get(), 0, SEEK_SET));
    EXPECT_EQ(qvtest::DecodeWithSeek(byAhead.get(), aheadInfo), qvtest::DecodeWithSeek(byPath.get(), pathInfo));
}

void ExpectHeldMatchesFresh(const std::string& path, bool expectHeld, bool expectAhead) {
    ExpectAheadMatchesFresh(path, expectAhead);
    const std::string* paths[1] = {&path};
    FileSignature signature;
    SignatureBytes bytes;
    QuickFileHashLanes(paths, 1, &signature, &bytes);

    SF_INFO freshInfo{};
    SNDFILE* fresh = OpenSndFileForRead(path, freshInfo);
    HeldBytesReader reader;
    reader.bytes = bytes;
    SF_INFO heldInfo{};
    SNDFILE* held = OpenHeldBytesForRead(reader, heldInfo);
    EXPECT_EQ(held != nullptr, expectHeld);
    if (held) {
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(heldInfo.frames, freshInfo.frames);
        EXPECT_EQ(heldInfo.format, freshInfo.format);
        EXPECT_EQ(heldInfo.channels, freshInfo.channels);
        EXPECT_EQ(heldInfo.samplerate, freshInfo.samplerate);
        const std::vector<float> a = qvtest::DecodeWithSeek(held, heldInfo);
        const std::vector<float> b = qvtest::DecodeWithSeek(fresh, freshInfo);
        ASSERT_EQ(a.size(), b.size());
        if (!a.empty()) {
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        }
        sf_close(held);
    }
    if (fresh) sf_close(fresh);

    // The analysis rows, to the bit as the library file keeps them.
    LibraryFile fromBytes = InitLibraryFile();
    LibraryFile fromPath = InitLibraryFile();
    FftScratch scratch;
    const bool okBytes = AnalyseAudioFile(path, fromBytes, &scratch, &signature, &bytes);
    const bool okPath = AnalyseAudioFile(path, fromPath, &scratch, &signature);
    EXPECT_EQ(okBytes, okPath);
    EXPECT_EQ(RowText(fromBytes), RowText(fromPath));
    EXPECT_EQ(std::memcmp(&fromBytes.weight, &fromPath.weight, sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&fromBytes.duration, &fromPath.duration, sizeof(float)), 0);
}

TEST(HeldBytesAnalysis, DecodesAsAFreshOpenOnBothSidesOfTheSignatureBlocks) {
    // 16-bit mono WAV: 44 header bytes and 2 per frame, so the frame counts put the file just
    // under, at and over one block and two blocks.
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const HeldCase cases[] = {
        {"under_one.wav", wav16, 1, 32745, true, false},
        {"one.wav", wav16, 1, 32746, true, false},
        {"over_one.wav", wav16, 1, 32747, true, false},
        {"between.wav", wav16, 1, 49152, true, false},
        {"two.wav", wav16, 1, 65514, true, false},
        {"over_two.wav", wav16, 1, 65515, false, false},
        {"long.wav", wav16, 1, 200000, false},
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
        {"long.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 200000, false},
        {"raw.raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16, 1, 20000, false},
    };
    qvtest::TempDir dir;
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(WriteCaseFile(path, c));
        if (!c.titled) {
            ASSERT_EQ(qvtest::ReadFileBytes(path).size(), 44 + 2 * static_cast<std::size_t>(c.frames));
        }
        ExpectHeldMatchesFresh(path, c.held, (c.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW);
    }
}

TEST(HeldBytesAnalysis, BadAndTinyFilesFailAsAFreshOpenDoes) {
    qvtest::TempDir dir;
    const HeldCase whole{"whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4000, true, false};
    ASSERT_TRUE(WriteCaseFile(dir.File(whole.name), whole));
    const std::string bytes = qvtest::ReadFileBytes(dir.File(whole.name));
    const HeldCase empty{"empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0, true};
    ASSERT_TRUE(WriteCaseFile(dir.File(empty.name), empty));
    struct Bad {
        const char* name;
        std::string bytes;
        bool held;
    };
    const Bad bad[] = {
        {"nothing.wav", "", false},
        {"one_byte.wav", "R", false},
        {"part_header.wav", bytes.substr(0, 20), false},
        {"header_only.wav", bytes.substr(0, 44), true},
        {"cut_data.wav", bytes.substr(0, 1001), true},
        {"text.wav", "not a sound at all, only words", false},
        // An ID3v2 tag of 20 bytes first: a virtual file's seeks would miss it.
        {"tagged.wav", std::string("ID3\x04\x00\x00\x00\x00\x00\x14", 10) + std::string(20, '\0') + bytes, false},
    };
    ExpectHeldMatchesFresh(dir.File(empty.name), true, true);
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const std::string path = qvtest::PutFile(dir, b.name, b.bytes);
        ExpectHeldMatchesFresh(path, b.held, b.held);
    }
    // What is no regular file opens by its path.
    ExpectAheadMatchesFresh(dir.File(""), false);
    ExpectAheadMatchesFresh(dir.File("missing.wav"), false);
}

}  // namespace
