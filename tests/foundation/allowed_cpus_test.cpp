#include "foundation/allowed_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace {

// A thread pinned to some of the CPUs it may use sees only those: pools started from it must not
// size themselves by the machine's core count.
TEST(AllowedCpus, FollowTheAffinityOfTheCallingThread) {
    const std::vector<int> all = AllowedCpus();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(AllowedCpuCount(), static_cast<int>(all.size()));
    for (size_t k = 1; k < all.size(); ++k) EXPECT_LT(all[k - 1], all[k]);

    const std::vector<std::vector<int>> subsets = {{all.back()}, {all.front(), all.back()}};
    for (const std::vector<int>& subset : subsets) {
        std::vector<int> seen;
        int count = 0;
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : subset) CPU_SET(cpu, &set);
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            seen = AllowedCpus();
            count = AllowedCpuCount();
        });
        pinned.join();
        std::vector<int> expected = subset;
        if (expected.size() == 2 && expected[0] == expected[1]) expected.pop_back();
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(count, static_cast<int>(expected.size()));
    }
}

}  // namespace
