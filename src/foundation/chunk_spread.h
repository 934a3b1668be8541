#pragma once
// Spreading independent chunks of one piece of work over whatever threads a caller can lend.
//
// A spread is a hook: spread(count, body) calls body(0) ... body(count - 1), each exactly once, in
// any order and on any threads (the calling thread among them), and returns once every call has
// returned; what a body throws is raised again on the calling thread after that. The work decides
// how it is cut and how the chunks' results are put together, so its result never depends on
// which thread ran which chunk.

#include <functional>

using ChunkSpread = std::function<void(int count, const std::function<void(int chunk)>& body)>;

// Runs the chunks through `spread`, or one after the other on the calling thread when it is empty
// or there is at most one chunk.
void SpreadChunks(const ChunkSpread& spread, int count, const std::function<void(int chunk)>& body);
