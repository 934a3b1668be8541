#include "export/wav/ixml_chunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/wav/bwf_writers.h"
#include "support/riff_walker.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

// An iXML text of exactly `size` bytes.
std::string IxmlOfSize(size_t size) {
    std::string text = "<BWFXML>";
    const std::string end = "</BWFXML>\n";
    text += std::string(size - text.size() - end.size(), 'x');
    return text + end;
}

// Texts up to 0xC000 bytes go in through libsndfile before the data (which pads an odd one and
// counts the pad); longer ones are appended after it as the last chunk, an odd one with a pad byte
// after it and its odd size kept. The RIFF size always covers the file.
TEST(IXMLChunk, EitherSideOfTheDeferralThreshold) {
    qvtest::TempDir dir;
    struct Case {
        size_t size;
        bool appended;
    };
    const Case cases[] = {{0xC000, false}, {0xC000 - 1, false}, {0xC000 + 1, true}, {0xC000 + 2, true}};
    const std::vector<float> samples(101, 0.25f);  // odd data: libsndfile pads it
    for (const Case& c : cases) {
        const std::string text = IxmlOfSize(c.size);
        const std::string path = dir.File("ixml" + std::to_string(c.size) + ".wav");
        ASSERT_TRUE(WriteBWFStereo(path, samples.data(), samples.data(), 101, 48000, 0.0, nullptr, &text));
        const qvtest::RiffFile riff = qvtest::WalkRiff(path);
        ASSERT_TRUE(riff.valid) << c.size;
        EXPECT_EQ(riff.riffSize, riff.fileSize - 8) << c.size;
        const qvtest::RiffChunk* chunk = riff.Find("iXML");
        ASSERT_NE(chunk, nullptr) << c.size;
        if (c.appended) {
            EXPECT_EQ(riff.Order().back(), "iXML") << c.size;
            EXPECT_EQ(chunk->size, c.size);
            EXPECT_EQ(chunk->body, text);
            EXPECT_EQ(riff.fileSize, chunk->offset + 8 + c.size + c.size % 2) << c.size;
            if (c.size % 2) {
                EXPECT_EQ(qvtest::ReadFileBytes(path).back(), '\0');
            }
        } else {
            EXPECT_EQ(riff.Order(), (std::vector<std::string>{"fmt ", "bext", "iXML", "data"})) << c.size;
            EXPECT_EQ(chunk->body, c.size % 2 ? text + '\0' : text) << c.size;
        }
    }
}

// Appending in place: an odd file gets a zero byte first; files that are no RIFF/WAVE, that hold
// only their header, or no text are left untouched.
TEST(AppendIXMLChunk, PadsOddFilesAndLeavesOthersUntouched) {
    qvtest::TempDir dir;
    const std::string odd = qvtest::PutFile(dir, "odd.wav", qvtest::BuildRiff({{"data", "abc"}}).substr(0, 15));
    ASSERT_EQ(qvtest::ReadFileBytes(odd).size() % 2, 1u);
    ASSERT_TRUE(AppendIXMLChunk(odd, "<X/>", 4));
    const std::string bytes = qvtest::ReadFileBytes(odd);
    EXPECT_EQ(bytes.substr(15), std::string(1, '\0') + "iXML" + std::string("\x04\0\0\0", 4) + "<X/>");

    const std::string even = qvtest::PutFile(dir, "even.wav", qvtest::BuildRiff({{"data", "ab"}}));
    ASSERT_TRUE(AppendIXMLChunk(even, "<Y/>z", 5));
    const qvtest::RiffFile riff = qvtest::WalkRiff(even);
    ASSERT_TRUE(riff.valid);
    EXPECT_EQ(riff.Order(), (std::vector<std::string>{"data", "iXML"}));
    EXPECT_EQ(riff.Find("iXML")->body, "<Y/>z");
    EXPECT_EQ(riff.riffSize, riff.fileSize - 8);

    struct Untouched {
        const char* name;
        std::string bytes;
    };
    const Untouched untouched[] = {{"text.wav", "this is not a wave file at all"},
                                   {"riff.wav", "RIFF\x04\0\0\0AVI data"},
                                   {"header.wav", qvtest::BuildRiff({})},
                                   {"empty.wav", ""}};
    for (const Untouched& u : untouched) {
        const std::string path = qvtest::PutFile(dir, u.name, u.bytes);
        EXPECT_FALSE(AppendIXMLChunk(path, "<X/>", 4)) << u.name;
        EXPECT_EQ(qvtest::ReadFileBytes(path), u.bytes) << u.name;
    }
    const std::string before = qvtest::ReadFileBytes(even);
    EXPECT_FALSE(AppendIXMLChunk(even, "", 0));
    EXPECT_FALSE(AppendIXMLChunk(even, nullptr, 4));
    EXPECT_FALSE(AppendIXMLChunk(dir.File("missing.wav"), "<X/>", 4));
    EXPECT_EQ(qvtest::ReadFileBytes(even), before);
}

// An append that fails part-way (a full disk) cuts the file back, so it stays a valid WAV whose
// RIFF size covers it, and says so.
TEST(AppendIXMLChunk, FailedAppendLeavesTheFileAsItWas) {
    qvtest::TempDir dir;
    const std::string path = qvtest::PutFile(dir, "full.wav", qvtest::BuildRiff({{"data", std::string(1000, 'a')}}));
    const std::string before = qvtest::ReadFileBytes(path);
    const std::string text(5000, 'x');
    bool appended = true;
    testing::internal::CaptureStdout();
    {
        qvtest::FileSizeLimit limit(2048);
        ASSERT_TRUE(limit.active());
        appended = AppendIXMLChunk(path, text.data(), text.size());
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(appended);
    EXPECT_EQ(qvtest::ReadFileBytes(path), before);
    EXPECT_NE(log.find("[Export] iXML append failed (5000 bytes) - " + path), std::string::npos) << log;
}

}  // namespace
