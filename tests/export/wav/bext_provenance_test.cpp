#include "export/wav/bext_provenance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/riff_walker.h"
#include "support/temp_dir.h"

namespace {

// A bext body as libsndfile leaves it: version 2 and a coding history with its own line after ours.
std::string LibsndfileBext() {
    std::string body(602, '\0');
    body.replace(0, 4, "Desc");
    body[346] = 2;
    return body + "A=PCM,ours" + "A=PCM,F=48000,W=24,M=stereo,T=libsndfile-1.2.0\r\n";
}

std::string ExtensibleFmt() {
    std::string body(40, '\x01');
    body.replace(20, 4, std::string(4, '\0'));
    return body;
}

SF_BROADCAST_INFO OurBext() {
    SF_BROADCAST_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.version = 1;
    std::strcpy(info.coding_history, "A=PCM,ours");
    info.coding_history_size = 10;
    return info;
}

// Version 1 and our coding history only; for WAVEX also the mask, and libsndfile's "fact" just
// before the bext folded into it so the data keeps its place and the file its length.
TEST(FinishBextChunk, PatchesInPlaceAndFoldsTheFactChunk) {
    qvtest::TempDir dir;
    const SF_BROADCAST_INFO info = OurBext();
    const std::string history = std::string("A=PCM,ours");

    const std::string plain = qvtest::PutFile(
        dir, "plain.wav",
        qvtest::BuildRiff({{"fmt ", std::string(16, '\x01')}, {"bext", LibsndfileBext()}, {"data", "abcd"}}));
    const uint64_t plainSize = qvtest::ReadFileBytes(plain).size();
    ASSERT_TRUE(FinishBextChunk(plain, info));
    qvtest::RiffFile riff = qvtest::WalkRiff(plain);
    ASSERT_TRUE(riff.valid);
    EXPECT_EQ(riff.fileSize, plainSize);
    std::string bext = riff.Find("bext")->body;
    EXPECT_EQ(bext.substr(0, 4), "Desc");
    EXPECT_EQ(qvtest::BodyLE16(bext, 346), 1u);
    EXPECT_EQ(bext.substr(602), history + std::string(bext.size() - 602 - history.size(), '\0'));

    const uint32_t mask = 0x63F;
    const std::string wavex = qvtest::PutFile(
        dir, "wavex.wav",
        qvtest::BuildRiff({{"fmt ", ExtensibleFmt()},
                           {"fact", std::string("\x10\0\0\0", 4)},
                           {"bext", LibsndfileBext()},
                           {"data", "abcd"}}));
    const std::string before = qvtest::ReadFileBytes(wavex);
    ASSERT_TRUE(FinishBextChunk(wavex, info, &mask));
    riff = qvtest::WalkRiff(wavex);
    ASSERT_TRUE(riff.valid);
    EXPECT_EQ(riff.Order(), (std::vector<std::string>{"fmt ", "bext", "data"}));
    EXPECT_EQ(riff.fileSize, before.size());
    EXPECT_EQ(riff.riffSize, riff.fileSize - 8);
    EXPECT_EQ(qvtest::BodyLE32(riff.Find("fmt ")->body, 20), mask);
    bext = riff.Find("bext")->body;
    EXPECT_EQ(bext.size(), LibsndfileBext().size() + 12);
    EXPECT_EQ(bext.substr(602), history + std::string(bext.size() - 602 - history.size(), '\0'));
    EXPECT_EQ(riff.Find("data")->offset, before.size() - 12);
}

// Without a bext, or with a "fact" that is not just before it, nothing changes (the writer then
// takes the streamed rewrite).
TEST(FinishBextChunk, LeavesOtherFilesUntouched) {
    qvtest::TempDir dir;
    const SF_BROADCAST_INFO info = OurBext();
    const uint32_t mask = 0x3F;
    struct Case {
        const char* name;
        std::string bytes;
        bool withMask;
    };
    const Case cases[] = {
        {"no bext", qvtest::BuildRiff({{"fmt ", ExtensibleFmt()}, {"data", "ab"}}), false},
        {"short bext", qvtest::BuildRiff({{"bext", std::string(601, 'b')}}), false},
        {"fact after the bext",
         qvtest::BuildRiff({{"fmt ", ExtensibleFmt()}, {"bext", LibsndfileBext()}, {"fact", "1234"}}), true},
        {"not wave", "RIFF\x04\0\0\0AVI bext", false},
    };
    for (const Case& c : cases) {
        const std::string path = qvtest::PutFile(dir, "other.wav", c.bytes);
        EXPECT_FALSE(FinishBextChunk(path, info, c.withMask ? &mask : nullptr)) << c.name;
        EXPECT_EQ(qvtest::ReadFileBytes(path), c.bytes) << c.name;
    }
}

}  // namespace
