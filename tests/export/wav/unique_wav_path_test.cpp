#include "export/wav/unique_wav_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace {

TEST(MakeUniqueWavPath, FirstFreeNameNeverOneTaken) {
    qvtest::TempDir dir;
    const std::string folder = dir.path().string();
    EXPECT_EQ(MakeUniqueWavPath(folder, "Hit"), "Hit");
    qvtest::PutFile(dir, "Hit.wav", "x");
    EXPECT_EQ(MakeUniqueWavPath(folder, "Hit"), "Hit 2");
    qvtest::PutFile(dir, "Hit 2.wav", "x");
    EXPECT_EQ(MakeUniqueWavPath(folder, "Hit"), "Hit 3");
    // A link takes its name even when it leads nowhere.
    ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dir.File("Hit 3.wav").c_str()), 0);
    EXPECT_EQ(MakeUniqueWavPath(folder, "Hit"), "Hit 4");
    EXPECT_EQ(MakeUniqueWavPath(folder, "Other"), "Other");
}

// With every candidate taken there is no name: never one that overwrites a file.
TEST(MakeUniqueWavPath, EveryCandidateTakenIsAFailure) {
    qvtest::TempDir dir;
    qvtest::PutFile(dir, "Full.wav", "x");
    for (int n = 2; n <= 9999; ++n) qvtest::PutFile(dir, "Full " + std::to_string(n) + ".wav", "");
    EXPECT_EQ(MakeUniqueWavPath(dir.path().string(), "Full"), "");
    ASSERT_EQ(::unlink(dir.File("Full 9999.wav").c_str()), 0);
    EXPECT_EQ(MakeUniqueWavPath(dir.path().string(), "Full"), "Full 9999");
}

}  // namespace
