// The fill splice against the law applied frame by frame: the shared weights must give every output
// float as EqualPowerSplice does, wherever the span lands and whatever crossfade came before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "audio/source/fill_chunk_replay.h"

namespace {

// A fixed seed makes a failure repeatable. The tests give source and output different seeds, so
// that a frame taken from the wrong buffer shows.
std::vector<float> Noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> samples(count);
    for (float& sample : samples) sample = value(random);
    return samples;
}

// The splice written the plain way: frame by frame, each checked against both buffers.
void PlainSplice(const std::vector<float>& source, int64_t s, int64_t length, int64_t x, int64_t spliced,
                 int64_t origin, std::vector<float>& out) {
    // A skipped frame still advances k, so the fade keeps its place when the span begins outside a
    // buffer. With origin -700 and a crossfade of 1200, the first frame written is out[0] at k =
    // 700, already well into the fade. A negative length runs no frame, and a negative spliced
    // count makes every frame a plain copy.
    for (int64_t k = 0; k < length; ++k) {
        const int64_t o = origin + k, r = s + k;
        if (o < 0 || o >= static_cast<int64_t>(out.size()) || r < 0 || r >= static_cast<int64_t>(source.size())) continue;
        float& target = out[static_cast<std::size_t>(o)];
        target = k < spliced ? EqualPowerSplice(source[static_cast<std::size_t>(r)], target, k, x)
                             : source[static_cast<std::size_t>(r)];
    }
}

// A chunk replayed the plain way: its crossfade over the x frames before w (even past the chunk's
// own length), then its copy up to its length.
void PlainReplay(const FillChunk& chunk, int64_t w, const std::vector<float>& source, std::vector<float>& out) {
    const int64_t s = chunk.start, l = chunk.length, x = chunk.crossfade;
    const int64_t origin = w - x;
    // Runs to the longer of the two: a chunk of 300 frames with a crossfade of 900 still splices
    // all 900, reading the source past the chunk's own end.
    for (int64_t k = 0; k < std::max(l, x); ++k) {
        const int64_t o = origin + k, r = s + k;
        if (o < 0 || o >= static_cast<int64_t>(out.size()) || r < 0 || r >= static_cast<int64_t>(source.size())) continue;
        float& target = out[static_cast<std::size_t>(o)];
        if (k < x) {
            target = EqualPowerSplice(source[static_cast<std::size_t>(r)], target, k, x);
        } else if (k < l) {
            target = source[static_cast<std::size_t>(r)];
        }
    }
}

// Compares bytes, so even 0.0 against -0.0 counts as a difference. The sizes are compared first,
// which keeps memcmp inside both vectors.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(FillChunkReplay, SplicedSpansMatchTheLawFrameByFrame) {
    const std::vector<float> source = Noise(20000, 1);
    const std::vector<float> before = Noise(12000, 2);
    // The order of the cases matters: crossfades of 800, 800, 480 and 800 again follow one
    // another, so weights kept from one call must not spoil the next.
    const struct {
        const char* name;
        int64_t s, length, x, spliced, origin;
    } cases[] = {
        {"inside both", 100, 5000, 800, 800, 2000},
        {"the same crossfade again, further", 300, 9000, 800, 800, 1000},
        {"a shorter crossfade after a longer one", 0, 3000, 480, 480, 500},
        {"the longer one again, past what was kept", 50, 6000, 800, 800, 40},
        {"crossfade longer than the span", 10, 300, 900, 300, 700},
        {"no crossfade", 10, 4000, 0, 0, 100},
        {"one-frame crossfade", 10, 4000, 1, 1, 100},
        {"starts before the output", 500, 4000, 1200, 1200, -700},
        {"starts before the source", -300, 4000, 1000, 1000, 600},
        {"runs past the output", 100, 8000, 2000, 2000, 9000},
        {"runs past the source", 17000, 8000, 1500, 1500, 10},
        {"lies wholly outside the output", 100, 500, 100, 100, 15000},
        {"negative crossfade", 100, 1000, -50, -50, 200},
        {"negative length", 100, -10, 300, 300, 200},
    };
    for (const auto& c : cases) {
        // Both start from the same noise, so frames the span should leave alone are compared too.
        std::vector<float> expected = before, got = before;
        PlainSplice(source, c.s, c.length, c.x, c.spliced, c.origin, expected);
        SpliceSourceSpan(source, c.s, c.length, c.x, c.spliced, c.origin, got);
        EXPECT_TRUE(SameBits(expected, got)) << c.name;
    }
}

TEST(FillChunkReplay, AVeryLongCrossfadeIsSplicedFrameByFrameAlike) {
    // 1,053,576 frames, spliced from end to end. The ten frames beyond must keep their old noise.
    const int64_t x = (int64_t{1} << 20) + 5000;
    const std::vector<float> source = Noise(static_cast<std::size_t>(x) + 10, 3);
    const std::vector<float> before = Noise(static_cast<std::size_t>(x) + 10, 4);
    std::vector<float> expected = before, got = before;
    PlainSplice(source, 0, x, x, x, 0, expected);
    SpliceSourceSpan(source, 0, x, x, x, 0, got);
    EXPECT_TRUE(SameBits(expected, got));
}

TEST(FillChunkReplay, ChunkListsReplayAsTheLawGives) {
    const std::vector<float> source = Noise(30000, 5);
    // In the first list the chunks begin at 0, 6800, 13600 and 20400, and the last runs past the
    // 24000 frames of output. In the second the short chunk moves w back from 9600 to 9000. In the
    // third the source ends after 5000 of 9000 frames and the rest stays zero, so the next
    // crossfade blends with silence.
    const std::vector<std::vector<FillChunk>> lists = {
        {{0, 8000, 0}, {4000, 8000, 1200}, {9000, 8000, 1200}, {100, 6000, 1200}},
        {{0, 5000, 0}, {7000, 5000, 400}, {2000, 300, 900}},   // last, a crossfade longer than its chunk
        {{25000, 9000, 0}, {-200, 4000, 700}},                 // reads past both ends of the source
    };
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::vector<float> expected(24000, 0.0f), got(24000, 0.0f);
        int64_t w = 0;
        for (const FillChunk& chunk : lists[i]) {
            PlainReplay(chunk, w, source, expected);
            // The next chunk overlaps this one by its own crossfade, so w grows by the length less
            // the crossfade: 8000, then 8000 + 8000 - 1200 = 14800. Widened first so that the sum
            // is done in 64 bits.
            w += int64_t{chunk.length} - chunk.crossfade;
        }
        ReplayFillChunks(lists[i], source, got);
        EXPECT_TRUE(SameBits(expected, got)) << "list " << i;
    }
}
