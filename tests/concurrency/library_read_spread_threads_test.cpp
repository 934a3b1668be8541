// Library texts read on several threads at once, into one registry, while another thread registers
// and looks up ids in it: every palette reads as it reads alone, and every id of every text is
// registered with its path.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_identity.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"

namespace {

std::string LibraryText(int texts, int which, int rows) {
    LibraryPalette palette = InitLibraryPalette();
    palette.folder = "/sfx/" + std::to_string(which);
    for (int i = 0; i < rows; ++i) {
        LibraryFile row = InitLibraryFile();
        row.name = "take" + std::to_string(i / 2) + (i % 2 ? "_L" : "_R");
        row.path = palette.folder + "/" + row.name + ".wav";
        row.channels = 1;
        char id[17];
        // Every fourth id is shared by all the texts.
        std::snprintf(id, sizeof id, "%08x%08x", i % 4 == 0 ? 0u : unsigned(which + 1), unsigned(i * texts));
        row.fileId = i % 7 == 0 ? std::string() : id;
        row.hash = 1000 + std::uint64_t(i);
        row.size = 50;
        palette.files.push_back(row);
    }
    std::string text;
    EXPECT_TRUE(BuildLibraryFileText(palette, text));
    return text;
}

std::string Rows(const LibraryPalette& palette) {
    std::string out;
    for (const LibraryFile& row : palette.files) {
        out += row.path + "|" + row.fileId + "|" + std::to_string(row.groupHash) + "|" +
               std::to_string(row.groupChannel) + "\n";
    }
    return out;
}

TEST(LibraryReadSpreadThreads, TextsReadAtOnceIntoOneRegistryReadAsAlone) {
    constexpr int kTexts = 3;
    constexpr int kRows = 1500;
    std::vector<std::string> texts;
    std::vector<std::string> alone;
    for (int t = 0; t < kTexts; ++t) {
        texts.push_back(LibraryText(kTexts, t, kRows));
        FileIdRegistry registry;
        LibraryPalette palette = InitLibraryPalette();
        ASSERT_TRUE(ReadLibraryText(texts.back(), palette, registry, nullptr, LibraryReadThreads::kNever));
        alone.push_back(Rows(palette));
    }
    // One id all the texts share is an alias of an id of the same content: the rows' references to
    // it go to that id's entry and make none of their own.
    const std::string aliased = "000000000000000c";
    for (int round = 0; round < 3; ++round) {
        FileIdRegistry registry;
        RegisterFileRef(FileRef{"00000000cafef00d", "/same.wav", 7, 7, 0xc0}, registry);
        RegisterFileRef(FileRef{aliased, "/same-too.wav", 7, 7, 0xc0}, registry);
        std::atomic<bool> reading{true};
        std::thread other([&] {
            for (int i = 0; reading.load(); ++i) {
                RegisterFileRef(FileRef{"ffffffff" + std::to_string(10000000 + i % 5000), "/other.wav", 7, 7, 0}, registry);
                FileRef found;
                FindFileRef("0000000000000000", found, registry);
            }
        });
        std::vector<std::string> read(kTexts);
        std::vector<std::thread> readers;
        for (int t = 0; t < kTexts; ++t) {
            readers.emplace_back([&, t] {
                LibraryPalette palette = InitLibraryPalette();
                ReadLibraryText(texts[t], palette, registry, nullptr, LibraryReadThreads::kAlways);
                read[t] = Rows(palette);
            });
        }
        for (std::thread& reader : readers) reader.join();
        reading = false;
        other.join();
        for (int t = 0; t < kTexts; ++t) EXPECT_EQ(read[t], alone[t]) << "text " << t;
        FileRef same;
        ASSERT_TRUE(FindFileRef(aliased, same, registry));
        EXPECT_EQ(same.id, "00000000cafef00d");
        EXPECT_EQ(registry.entries.count(aliased), 0u);
        for (int t = 0; t < kTexts; ++t) {
            for (int i = 1; i < kRows; ++i) {
                if (i % 7 == 0 || i % 4 == 0) continue;
                char id[17];
                std::snprintf(id, sizeof id, "%08x%08x", unsigned(t + 1), unsigned(i * kTexts));
                FileRef found;
                ASSERT_TRUE(FindFileRef(id, found, registry)) << id;
                EXPECT_EQ(found.path, "/sfx/" + std::to_string(t) + "/take" + std::to_string(i / 2) +
                                          (i % 2 ? "_L" : "_R") + ".wav");
            }
        }
    }
}

}  // namespace
