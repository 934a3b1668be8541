// The generated composition the AAF benches write and read: clips laid end to end with random gaps
// and overlaps over a number of tracks, naming a fixed set of essence files, and the write that keeps
// the writer's "[AAF]" lines out of the bench's report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aaf/write/aaf_composition.h"
#include "bench_random.h"

// `clipCount` clips over `trackCount` tracks naming `essenceFiles` files of a folder that is not here
// (written on another machine), from the random series of `seed`.
inline std::vector<AafClip> MakeBenchAafClips(int clipCount, int trackCount, int essenceFiles, uint32_t seed) {
    std::vector<AafClip> clips;
    clips.reserve(static_cast<std::size_t>(clipCount));
    BenchRandom random{seed};
    std::vector<std::int64_t> trackEnd(static_cast<std::size_t>(trackCount), 0);
    for (int k = 0; k < clipCount; ++k) {
        int track = k % trackCount;
        std::int64_t length = 4800 + static_cast<std::int64_t>(random.Unit() * 96000);
        std::int64_t gap = static_cast<std::int64_t>(random.Unit() * 48000) - 2400;
        std::int64_t position = std::max<std::int64_t>(trackEnd[track] + gap, 0);
        trackEnd[track] = position + length;
        AafClip clip;
        clip.essencePath = "/Sessions/Film/Audio Files/clip " + std::to_string(k % essenceFiles) + ".wav";
        clip.sourceName = "clip " + std::to_string(k % essenceFiles);
        clip.position = position;
        clip.length = length;
        clip.sourceOffset = 480;
        clip.essenceLength = length + 960;
        clip.track = track;
        clip.fadeIn = k % 3 == 0 ? 480 : 0;
        clip.fadeOut = k % 4 == 0 ? 960 : 0;
        clip.gain = k % 5 == 0 ? 0.7f : 1.0f;
        clip.envelope.enabled = k % 10 == 0;
        for (int i = 0; i < 64; ++i) clip.envelope.points[i] = 0.5f + 0.5f * random.Unit();
        clips.push_back(std::move(clip));
    }
    return clips;
}

// Writes `clips` as an AAF with handles at 25 fps, with standard output silenced meanwhile.
inline bool WriteBenchAaf(const std::string& path, const std::vector<AafClip>& clips) {
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    AafSession session;
    session.fps = 25.0f;
    std::string error;
    bool ok = WriteAafWithHandles(path, clips, session, error);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return ok;
}
