/*
 * Checks a map key that holds the text of a file id. Keys are built, copied, moved and reassigned
 * for texts of many lengths, compared with each other and with plain strings, and then used in an
 * unordered_map through FileIdKeyHash. Equality and hash must both follow the whole text, or
 * lookups would miss.
 */
#include "foundation/file_id_key.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Ids of every length around the inline limit, with bytes a file from outside may hold.
TEST(FileIdKeyTest, KeepsEveryIdWhateverItsLength) {
    // The explicit length of 10 keeps the bytes behind the NUL, where a plain literal would end at
    // "nul".
    const std::string ids[] = {"",
                               "a",
                               "0123456789abcdef",
                               "0123456789abcdef0123456",
                               "0123456789abcdef01234567",
                               "0123456789abcdef012345678",
                               std::string("nul\0inside", 10),
                               std::string(300, 'x')};
    for (const std::string& id : ids) {
        const FileIdKey key(id);
        EXPECT_EQ(key.View(), id);
        EXPECT_EQ(key.size(), id.size());
        EXPECT_EQ(key.empty(), id.empty());
        EXPECT_EQ(key.Text(), id);
        EXPECT_EQ(FileIdKeyHash()(key), std::hash<std::string_view>()(id)) << "hashes as its text";

        FileIdKey copy(key);
        EXPECT_EQ(copy, key);
        FileIdKey moved(std::move(copy));
        EXPECT_EQ(moved, key);
        EXPECT_TRUE(copy.empty());  // a moved-from key is empty
        // One object goes from a long text to the id, to a short text and back to the id, so an
        // assignment must replace whatever the previous text left.
        FileIdKey assigned("something else entirely, longer than the inline bytes");
        assigned = key;
        EXPECT_EQ(assigned, key);
        assigned = FileIdKey("short");
        EXPECT_EQ(assigned, "short");
        assigned = std::move(moved);
        EXPECT_EQ(assigned, id);
    }
}

TEST(FileIdKeyTest, KeysOfOtherTextsDiffer) {
    // "a" and "a\0" differ only in length, the last two texts only in their 26th byte.
    const std::string texts[] = {"", "a", "b", "ab", std::string("a\0", 2), "0123456789abcdef",
                                 "0123456789abcdeF", "0123456789abcdef0123456789", "0123456789abcdef0123456788"};
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            EXPECT_EQ(FileIdKey(a) == FileIdKey(b), a == b) << a << " / " << b;
            EXPECT_EQ(FileIdKey(a) == b, a == b) << a << " / " << b;
        }
    }
}

TEST(FileIdKeyTest, FindsEntriesByTheTextOfTheirId) {
    std::unordered_map<FileIdKey, int, FileIdKeyHash> map;
    map.emplace("00000000000000aa", 1);
    map.emplace(std::string(40, 'y'), 2);
    EXPECT_EQ(map.at(std::string("00000000000000aa")), 1);
    EXPECT_EQ(map.at(std::string(40, 'y')), 2);
    EXPECT_EQ(map.count("00000000000000ab"), 0u);
}

}  // namespace
