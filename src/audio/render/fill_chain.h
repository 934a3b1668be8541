#pragma once
// The fill renderer's three ways of making `targetFrames` of audio out of the active part of a
// source: one window, a crossfaded loop, or a chain of segments that match at each join.

#include <cstdint>
#include <vector>

struct Voice;

struct FillPlan {
    const std::vector<float>* left = nullptr;   // source at the render rate
    const std::vector<float>* right = nullptr;  // used when `stereo`
    bool stereo = false;
    int start = 0;         // active part of the source: [start, end)
    int end = 0;
    int targetFrames = 0;  // T
    int rate = 0;
    int lane = 0;          // staggers where lanes start in the source
    uint32_t seed = 0;
};

// Each writes T frames into outLeft (and outRight when stereo), which hold T zeros, and records its
// chunks (at most 65, starts in source samples) and join markers into the voice, whose counts start
// at 0.
void CutFillWindow(const FillPlan& plan, std::vector<float>& outLeft, std::vector<float>& outRight, Voice& voice);
void LoopFillSource(const FillPlan& plan, bool loop, std::vector<float>& outLeft, std::vector<float>& outRight,
                    Voice& voice);
// The chain: segments of the source played one after another. Where a segment ends, the chain jumps
// to a part of the source whose analysis frame resembles the one it leaves (a random pick among the
// closest few, never too near the segment itself), aligns the join by correlation and crossfades
// longer the worse the match. Sources that change quickly ("textured") also match how level and
// noisiness are moving and get longer crossfades.
void ChainFillSegments(const FillPlan& plan, std::vector<float>& outLeft, std::vector<float>& outRight, Voice& voice);

// Appends a chunk while fewer than 65 are recorded.
void RecordFillChunk(Voice& voice, int64_t start, int64_t length, int64_t crossfade);
