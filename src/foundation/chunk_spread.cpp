/*
 * Runs chunks inline in rising order unless a spread is given and count exceeds 1.
 */
#include "foundation/chunk_spread.h"

void SpreadChunks(const ChunkSpread& spread, int count, const std::function<void(int chunk)>& body) {
    if (count <= 0) return;
    if (!spread || count == 1) {
        for (int chunk = 0; chunk < count; ++chunk) body(chunk);
        return;
    }
    spread(count, body);
}
