#include "export/wav/wav_header_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/riff_walker.h"
#include "support/temp_dir.h"

namespace {

// A "fmt " body of `size` bytes whose bytes 20..23 hold 0x11223344 when it is long enough.
std::string FmtBody(size_t size) {
    std::string body(size, '\x01');
    if (size >= 24) body.replace(20, 4, std::string("\x44\x33\x22\x11", 4));
    return body;
}

// The mask lands in a "fmt " of 40 bytes or more; shorter ones are copied as they are; "fact" goes
// and the RIFF size counts what remains (odd chunks with their pad).
TEST(RewriteWavHeader, SetsMaskDropsFactKeepsTheRest) {
    qvtest::TempDir dir;
    struct Case {
        const char* name;
        size_t fmtSize;
        bool fact;
        bool masked;
    };
    const Case cases[] = {{"extensible with fact", 40, true, true},
                          {"extensible without fact", 40, false, true},
                          {"fmt 16", 16, true, false},
                          {"fmt 18", 18, false, false}};
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> chunks = {{"fmt ", FmtBody(c.fmtSize)}};
        if (c.fact) chunks.push_back({"fact", std::string("\x10\0\0\0", 4)});
        chunks.push_back({"bext", std::string(603, 'b')});
        chunks.push_back({"data", std::string(70001, 'd')});  // odd, padded, several pieces
        const std::string path = qvtest::PutFile(dir, "rewrite.wav", qvtest::BuildRiff(chunks));
        ASSERT_TRUE(RewriteWavHeader(path, 0x63F)) << c.name;
        const qvtest::RiffFile riff = qvtest::WalkRiff(path);
        ASSERT_TRUE(riff.valid) << c.name;
        EXPECT_EQ(riff.Order(), (std::vector<std::string>{"fmt ", "bext", "data"})) << c.name;
        EXPECT_EQ(riff.riffSize, riff.fileSize - 8) << c.name;
        std::string fmt = FmtBody(c.fmtSize);
        if (c.masked) fmt.replace(20, 4, std::string("\x3F\x06\0\0", 4));
        EXPECT_EQ(riff.Find("fmt ")->body, fmt) << c.name;
        EXPECT_EQ(riff.Find("data")->body, std::string(70001, 'd')) << c.name;
        EXPECT_EQ(riff.Find("bext")->body, std::string(603, 'b')) << c.name;
        EXPECT_EQ(qvtest::SortedListing(dir.path().string()), std::vector<std::string>{path}) << c.name;
    }
}

// A damaged file aborts the rewrite and stays as it was, with no temporary file left.
TEST(RewriteWavHeader, DamagedFilesAbortUntouched) {
    qvtest::TempDir dir;
    const std::string good = qvtest::BuildRiff({{"fmt ", FmtBody(40)}, {"data", "abcd"}});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string padded = qvtest::BuildRiff({{"fmt ", FmtBody(40)}, {"data", "abc"}});
    std::string overlong = good;
    overlong[good.size() - 8] = '\x7F';  // the data size runs past the end
    const Case cases[] = {{"short header", good + "abc"},
                          {"body past the end", overlong},
                          {"not wave", "RIFF\x04\0\0\0AVI "},
                          {"too short", "RIF"},
                          {"odd body without its pad", padded.substr(0, padded.size() - 1)}};
    for (const Case& c : cases) {
        const std::string path = qvtest::PutFile(dir, "damaged.wav", c.bytes);
        EXPECT_FALSE(RewriteWavHeader(path, 0x3F)) << c.name;
        EXPECT_EQ(qvtest::ReadFileBytes(path), c.bytes) << c.name;
        EXPECT_EQ(qvtest::SortedListing(dir.path().string()), std::vector<std::string>{path}) << c.name;
    }
    EXPECT_FALSE(RewriteWavHeader(dir.File("missing.wav"), 0x3F));
}

}  // namespace
