// A source file opened from bytes read ahead: it keeps them while its handle reads, and none when it
// does not open. (How such opens decode against opens by path: held_bytes_analysis_test.cpp.)

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

TEST(ReadAheadOpen, ASourceFileKeepsItsBytesUntilItsHandleIsClosed) {
    qvtest::TempDir dir;
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    shape.frames = 100000;
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, CaseSample));
    SharedSourceFile shared{path};
    shared.holdFrames = false;  // every read goes through the handle, and so through the bytes read ahead
    SourceFile* first = UseSharedSourceFile(shared);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->readAhead, nullptr);
    const std::vector<float> once = qvtest::DecodeWithSeek(first->handle.get(), first->info);
    EXPECT_GT(once.size(), static_cast<std::size_t>(shape.frames));  // the whole file, then its last quarter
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
