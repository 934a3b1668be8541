#include "library/generate/candidate_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<float> Offsets(const std::vector<UsedSource>& list) {
    std::vector<float> offsets;
    for (const UsedSource& used : list) offsets.push_back(used.sourceOffset);
    return offsets;
}

}  // namespace

// The fitting only weighs the regions of the file it fits: the list holds exactly those, the
// event's first, each list in its order.
TEST(CandidateSearchTest, AvoidListHoldsTheFilesRegionsEventFirst) {
    GenerationRun run;
    EventBuild build;
    build.usedInEvent = {{"/a.wav", 1.0f, 0.5f, 0.0f, 0}, {"/b.wav", 2.0f, 0.5f, 0.0f, 0},
                         {"/a.wav", 3.0f, 0.5f, 0.0f, 0}};
    run.usedSources = {{"/b.wav", 4.0f, 0.5f, 0.0f, 0}, {"/a.wav", 5.0f, 0.5f, 0.0f, 0},
                       {"/a.wav", 1.0f, 0.5f, 0.0f, 0}, {"/a.wa", 7.0f, 0.5f, 0.0f, 0}};
    EXPECT_EQ(Offsets(EventAvoidList(run, build, "/a.wav")), (std::vector<float>{1.0f, 3.0f, 5.0f, 1.0f}));
    EXPECT_EQ(Offsets(EventAvoidList(run, build, "/b.wav")), (std::vector<float>{2.0f, 4.0f}));
    EXPECT_TRUE(EventAvoidList(run, build, "/c.wav").empty());
}
