#pragma once
// A small project whose full build is compared, field by field and sample by sample, with the build
// one event after the other: the library of short sounds it draws from, its events, the serial
// build, the full build as the Build button runs it, and fingerprints of what a build leaves.

#include <sched.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qvtest {

// What a build leaves: a fingerprint of every layer (all fields but its id) and of every voice (its
// samples and what the mix reads of it), and the engine's figures beside them. Comparing the
// voices' kept loudness and peak with a fresh measurement of their samples is a test failure.
struct FullBuildResult {
    std::vector<std::uint64_t> layers;
    std::vector<std::uint64_t> voices;
    std::vector<float> attackTimes, releaseTimes;
    std::vector<std::string> missingSources;
    std::vector<int> tracksUsed;
    int voicesRendered = 0;
};

// Fills the global library with five palettes of `soundsPerCategory` short sounds written into
// `dir` (every fifth one stereo) and analysed; with `copies`, each sound also appears that many
// more times as a row of its own under another name, linked to the same audio, so the palettes
// hold many sounds that score alike. A failed write or analysis is a test failure.
void MakeFullBuildLibrary(const TempDir& dir, int soundsPerCategory, int copies);

// A fresh document of `events` overlapping events of every generated shape over the library's
// categories, some alloyed, some hero; a scale, silence protection and the destructive band cuts.
void MakeFullBuildProject(int events);

// The build one event after the other: each event generated, then its layers rendered before the
// next is generated; then the post-pass and the render of every layer.
void SerialFullBuild();

// The full build as the Build button runs it (RenderChangedEvents).
void PipelinedFullBuild();

FullBuildResult CaptureFullBuild();

// Expects equal results, naming the first layers and voices that differ.
void ExpectSameFullBuild(const FullBuildResult& actual, const FullBuildResult& expected);

// Runs the calling thread (and the helpers it starts) on the given CPUs while alive.
class CpuScope {
public:
    explicit CpuScope(const std::vector<int>& cpus);
    ~CpuScope();
    CpuScope(const CpuScope&) = delete;
    CpuScope& operator=(const CpuScope&) = delete;

private:
    cpu_set_t old_;
};

}  // namespace qvtest
