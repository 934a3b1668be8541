#include "foundation/node_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/file_identity.h"

namespace {

std::string IdOf(int i) {
    char id[17];
    std::snprintf(id, sizeof id, "%08x%08x", unsigned(i) * 2654435761u, unsigned(i));
    return id;
}

template <class Map>
std::vector<std::string> KeysInOrder(const Map& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key.Text());
    return keys;
}

// The relink walks visit the registry's entries in its map's order, so a map whose nodes come from
// the pool must keep exactly the order a map of the standard allocator gives.
TEST(NodePoolTest, APooledMapIteratesAsAStandardMap) {
    const struct Case {
        const char* name;
        std::size_t reserve;
        int inserts;
        int eraseEvery;  // 0 none
    } cases[] = {
        {"reserved", 20000, 10000, 0},
        {"growing", 0, 10000, 0},
        {"erased and added again", 5000, 6000, 7},
    };
    for (const Case& c : cases) {
        FileIdEntryMap pooled;
        std::unordered_map<FileIdKey, FileIdEntry, FileIdKeyHash> standard;
        pooled.reserve(c.reserve);
        standard.reserve(c.reserve);
        for (int i = 0; i < c.inserts; ++i) {
            const FileIdKey key(IdOf(i));
            pooled.try_emplace(key).first->second.path = "/p" + std::to_string(i);
            standard.try_emplace(key).first->second.path = "/p" + std::to_string(i);
            if (c.eraseEvery != 0 && i % c.eraseEvery == 0) {
                const FileIdKey old(IdOf(i / 2));
                pooled.erase(old);
                standard.erase(old);
            }
        }
        if (c.eraseEvery != 0) {
            for (int i = 0; i < c.inserts; i += 3) {
                pooled.try_emplace(FileIdKey(IdOf(i)));
                standard.try_emplace(FileIdKey(IdOf(i)));
            }
        }
        EXPECT_EQ(KeysInOrder(pooled), KeysInOrder(standard)) << c.name;
        for (const auto& [key, entry] : pooled) EXPECT_EQ(entry.path, standard.at(key).path) << c.name;
    }
}

TEST(NodePoolTest, NodesAreDistinctReusedAndOtherSizesComeFromTheHeap) {
    NodePool pool;
    constexpr std::size_t kBytes = 40;
    std::vector<char*> nodes;
    for (int i = 0; i < 5000; ++i) {
        char* node = static_cast<char*>(pool.Allocate(kBytes));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(node) % alignof(std::max_align_t), 0u);
        std::memset(node, i & 0xff, kBytes);
        nodes.push_back(node);
    }
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(std::all_of(nodes[i], nodes[i] + kBytes, [&](char c) { return c == char(i & 0xff); })) << i;
    }
    // A freed node is the next one handed out.
    pool.Deallocate(nodes[1234], kBytes);
    EXPECT_EQ(pool.Allocate(kBytes), nodes[1234]);
    // Another size is the heap's, allocated and freed as such (the sanitizer checks the pairing).
    void* other = pool.Allocate(3 * kBytes);
    std::memset(other, 1, 3 * kBytes);
    pool.Deallocate(other, 3 * kBytes);
    for (char* node : nodes) pool.Deallocate(node, kBytes);
}

TEST(NodePoolTest, AReservationComesFromOneSlab) {
    NodePool pool;
    constexpr std::size_t kBytes = 144;
    pool.Deallocate(pool.Allocate(kBytes), kBytes);  // fixes the node size; one node is free now
    constexpr std::size_t kCount = 20000;
    pool.Reserve(kCount);
    std::vector<std::uintptr_t> nodes;
    for (std::size_t i = 0; i < kCount; ++i) nodes.push_back(reinterpret_cast<std::uintptr_t>(pool.Allocate(kBytes)));
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end());
    // The free node and one slab of the rest: at most one gap in the run of nodes.
    std::size_t gaps = 0;
    for (std::size_t i = 1; i < nodes.size(); ++i) gaps += nodes[i] - nodes[i - 1] != kBytes ? 1 : 0;
    EXPECT_LE(gaps, 1u);
    for (std::uintptr_t node : nodes) pool.Deallocate(reinterpret_cast<void*>(node), kBytes);
}

// A container emptied and filled again (a registry rebuilt) gets its nodes in order again, not in
// the order they were freed.
TEST(NodePoolTest, AnEmptiedPoolHandsOutItsNodesInOrderAgain) {
    NodePool pool;
    constexpr std::size_t kBytes = 144;
    constexpr std::size_t kCount = 3000;  // over several slabs
    std::vector<void*> first;
    for (std::size_t i = 0; i < kCount; ++i) first.push_back(pool.Allocate(kBytes));
    std::vector<void*> freed = first;
    for (std::size_t i = 0; i < kCount; ++i) std::swap(freed[i], freed[(i * 7919) % kCount]);
    for (void* node : freed) pool.Deallocate(node, kBytes);
    std::vector<void*> again;
    for (std::size_t i = 0; i < kCount; ++i) again.push_back(pool.Allocate(kBytes));
    EXPECT_EQ(again, first);
    for (void* node : again) pool.Deallocate(node, kBytes);
}

TEST(NodePoolTest, LargeArraysLieInWholeHugePages) {
    std::vector<std::uint64_t, HugePageArrayAllocator<std::uint64_t>> grown;
    for (std::uint64_t i = 0; i < 400000; ++i) grown.push_back(i);  // from small arrays past the threshold
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grown.data()) % kHugePageBytes, 0u);
    for (std::uint64_t i = 0; i < grown.size(); ++i) ASSERT_EQ(grown[i], i);
    std::vector<std::uint64_t, HugePageArrayAllocator<std::uint64_t>> small(100, 7);
    EXPECT_EQ(small.back(), 7u);
}

}  // namespace
