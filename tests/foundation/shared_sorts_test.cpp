/*
 * Checks sorting helpers against std::stable_sort and against small orders worked out by hand.
 * Ties must keep their original sequence, so the records carry a payload that tells equal keys
 * apart. An order here is a list of source indexes: entry k names the item that ends up at
 * position k.
 */
#include "foundation/shared_sorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

// A record that moves a string, so a lost or doubled move shows up in the payload.
struct KeyedRecord {
    int key = 0;
    std::string payload;
};

// Compares the payloads as well as the keys; with the keys alone, swapped ties would go unnoticed.
bool KeyedRecordsEqual(const std::vector<KeyedRecord>& a, const std::vector<KeyedRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].payload != b[i].payload) return false;
    }
    return true;
}

TEST(SharedSortsTest, SortsRecordsAsStableSortDoes) {
    // The fixed seed gives the same records on every run.
    std::mt19937 random(7);
    // Sizes around the insertion-sort cut-off of std::stable_sort and beyond; few keys, so many ties.
    for (const std::size_t size : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 1000u}) {
        // With one key all records tie, and a stable sort must return them exactly as they came.
        for (const int keys : {1, 3, 50}) {
            std::vector<KeyedRecord> records(size);
            for (std::size_t i = 0; i < size; ++i) {
                records[i] = {static_cast<int>(random() % static_cast<unsigned>(keys)), "record " + std::to_string(i)};
            }
            std::vector<KeyedRecord> expected = records;
            const auto byKey = [](const KeyedRecord& a, const KeyedRecord& b) { return a.key < b.key; };
            std::stable_sort(expected.begin(), expected.end(), byKey);
            StableSortRecords(records, byKey);
            EXPECT_TRUE(KeyedRecordsEqual(records, expected)) << size << " records, " << keys << " keys";
        }
    }
}

// For the order {1, 2, 3, 0} the result is item 1, item 2, item 3, item 0. Reading it the other
// way round, as the target of each item, would give item 3 first.
TEST(SharedSortsTest, ApplyOrderPlacesEachItemOnce) {
    const std::vector<std::vector<std::size_t>> orders = {
        {},
        {0},
        {0, 1, 2, 3},           // identity
        {1, 0, 3, 2},           // two swaps
        {1, 2, 3, 0},           // one long cycle
        {3, 2, 1, 0},           // reversal
        {0, 4, 1, 3, 2},        // a fixed point between cycles
    };
    for (const std::vector<std::size_t>& order : orders) {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < order.size(); ++i) items.push_back("item " + std::to_string(i));
        ApplyOrder(items, order);
        for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(items[k], "item " + std::to_string(order[k]));
    }
}

TEST(SharedSortsTest, StableOrderKeepsTiesInPlace) {
    const std::vector<int> keys = {2, 1, 2, 0, 1, 2};
    // The key 0 is at index 3, the 1s at 1 and 4, the 2s at 0, 2 and 5; each group keeps its
    // indexes ascending.
    const std::vector<std::size_t> order =
        StableOrder(keys.size(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(order, (std::vector<std::size_t>{3, 1, 4, 0, 2, 5}));
    EXPECT_TRUE(StableOrder(0, [](std::size_t, std::size_t) { return false; }).empty());
}

TEST(SharedSortsTest, SortStringsInByteOrder) {
    // Bytes compare as unsigned: "B" (0x42) precedes "a" (0x61), and 0xC3 comes last, where a
    // signed comparison would put it before the letters.
    std::vector<std::string> texts = {"b", "", "B", "\xC3\xA9", "a", "b"};
    SortStrings(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"", "B", "a", "b", "b", "\xC3\xA9"}));
}

}  // namespace
