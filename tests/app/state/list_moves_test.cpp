/*
 * Checks that MoveListItem shifts one element within a vector, alike for strings, floats and
 * bytes.
 */
#include "app/state/list_moves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The target is clamped but the source is not: moving 1 to 99 ends at index 3 and gives "acdb",
// while a source of 4 or -1 changes nothing.
TEST(MoveListItem, MovesOneElementOrNothing) {
    struct Case {
        int from;
        int to;
        const char* after;
    };
    const Case cases[] = {
        {0, 2, "bcad"}, {3, 0, "dabc"}, {1, 1, "abcd"}, {1, 99, "acdb"},
        {2, -5, "cabd"}, {4, 0, "abcd"}, {-1, 0, "abcd"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts = {"a", "b", "c", "d"};
        std::vector<float> numbers = {0, 1, 2, 3};
        std::vector<uint8_t> bytes = {'a', 'b', 'c', 'd'};
        MoveListItem(texts, c.from, c.to);
        MoveListItem(numbers, c.from, c.to);
        MoveListItem(bytes, c.from, c.to);
        std::string joined;
        for (const std::string& t : texts) joined += t;
        EXPECT_EQ(joined, c.after) << c.from << " to " << c.to;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.after);
        // Each number began as its letter's distance from 'a', so 'c' must still go with 2.
        for (std::size_t k = 0; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], static_cast<float>(c.after[k] - 'a'));
    }
}

}  // namespace
