#include "foundation/file_content_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> IdsFiledUnder(const FileContentIndex& index, const ContentKey& key) {
    std::vector<std::string> ids;
    index.ForEachId(key, [&ids](const FileIdKey& id) {
        ids.push_back(id.Text());
        return true;
    });
    return ids;
}

// Many keys, some with many ids, added across several regrowths of the table: every key keeps all its
// ids, newest first, whatever else went in; keys that differ only in size or only in signature stay
// apart, and so do keys whose slots collide.
TEST(FileContentIndexTest, EveryKeyKeepsItsIdsNewestFirstAcrossRegrowth) {
    FileContentIndex index;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::string>> expected;  // newest first
    std::uint64_t state = 7;
    for (int i = 0; i < 5000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t hash = 1 + (state >> 33) % 700;  // few signatures: many share one
        const std::uint64_t size = (state >> 20) % 3;         // and one signature comes in three sizes
        const std::string id = "id" + std::to_string(i);
        index.Add(ContentKey{hash, size}, FileIdKey(id));
        auto& ids = expected[{hash, size}];
        ids.insert(ids.begin(), id);
    }
    EXPECT_EQ(index.size(), 5000u);
    for (const auto& [key, ids] : expected) {
        const ContentKey contentKey{key.first, key.second};
        ASSERT_EQ(IdsFiledUnder(index, contentKey), ids) << key.first << "/" << key.second;
        ASSERT_NE(index.NewestId(contentKey), nullptr);
        EXPECT_EQ(index.NewestId(contentKey)->Text(), ids.front());
        EXPECT_TRUE(index.Contains(contentKey, FileIdKey(ids.back())));
    }
    EXPECT_EQ(index.NewestId(ContentKey{5000, 0}), nullptr);
    EXPECT_FALSE(index.Contains(ContentKey{1, 0}, FileIdKey("id-none")));
    EXPECT_TRUE(IdsFiledUnder(index, ContentKey{0, 9}).empty());

    // Iterating the whole index meets every item once, in the order added.
    int position = 0;
    for (const auto& [key, id] : index) {
        EXPECT_EQ(id.Text(), "id" + std::to_string(position));
        ++position;
    }
    EXPECT_EQ(position, 5000);
}

TEST(FileContentIndexTest, VisitStopsWhenAskedAndClearForgetsEverything) {
    FileContentIndex index;
    index.reserve(4);
    for (const char* id : {"a", "b", "c"}) index.Add(ContentKey{42, 1000}, FileIdKey(id));
    std::vector<std::string> visited;
    index.ForEachId(ContentKey{42, 1000}, [&visited](const FileIdKey& id) {
        visited.push_back(id.Text());
        return visited.size() < 2;
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"c", "b"}));

    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.NewestId(ContentKey{42, 1000}), nullptr);
    EXPECT_EQ(index.begin(), index.end());
    index.Add(ContentKey{42, 1000}, FileIdKey("d"));
    EXPECT_EQ(IdsFiledUnder(index, ContentKey{42, 1000}), (std::vector<std::string>{"d"}));
}

}  // namespace
