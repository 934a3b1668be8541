/*
 * Checks the source cache from its callers' side: what a load returns for a file and region, which
 * key it is stored under, and when entries leave. The tests write small files whose samples follow
 * a formula, load a region through the fixture and compare the result with the same formula. The
 * cache, its byte budget, the channel order and the interpretation map are shared by the whole
 * process, so the fixture resets them between tests. Tests that change the order or the rate
 * between loads rely on the key to keep the results apart.
 */
#include "audio/source/source_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "audio/source/channel_interpret_map.h"
#include "audio/source/render_preferences.h"
#include "audio/source/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"

namespace {

using qvtest::kHalf;

// Takes the channel order and interpretation as arguments instead of from the global settings, so
// a test can name the exact key that an earlier load must have used.
std::string Key(const std::string& path, float start, float length, int rate, bool wantStereo, int channelOrder,
                int interpret) {
    return MakeSourceCacheKey(path, SourceRegionRequest{.start = start,
                                                        .length = length,
                                                        .targetRate = rate,
                                                        .wantStereo = wantStereo,
                                                        .channelOrder = channelOrder,
                                                        .interpret = interpret});
}

// A 16-bit mono WAV of 100 frames whose header claims the given rate.
std::string WavBytesWithRate(std::uint32_t rate) {
    std::string b;
    // WAV numbers are stored low byte first; shifting the bytes out gives that order on any host.
    const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF); };
    const auto u16 = [&](std::uint16_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
    b += "RIFF";
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the fmt chunk and 8 for the
    // data chunk header make 36, plus 200 bytes of samples.
    u32(36 + 200);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second, then bytes per frame: one channel of 16 bits takes 2 bytes a frame, so 200
    // bytes of data are 100 frames.
    u32(rate * 2);
    u16(2);
    u16(16);
    b += "data";
    u32(200);
    b += std::string(200, '\x10');
    return b;
}

// Empties the cache and restores budget and order on both sides of each test. The exact entry
// counts below depend on that, since a leftover entry would be counted and a small leftover budget
// would evict.
class SourceCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSourceCache();
        SetSourceCacheByteBudget(kSourceCacheDefaultByteBudget);
        channelOrderFallback.store(0);
    }
    void TearDown() override {
        ClearSourceCache();
        SetSourceCacheByteBudget(kSourceCacheDefaultByteBudget);
        channelOrderFallback.store(0);
        // Interpretations are stored by path, so one left behind would also apply to a later file
        // of the same path.
        qvtest::ClearChannelInterprets();
    }
    // A file whose channel c holds ChannelMark(c) in every frame.
    std::string WriteMarks(const std::string& name, int channels, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           std::vector<int> map = {}) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(qvtest::WriteChannelMarks(path, channels, format, std::move(map)));
        return path;
    }
    // A mono file whose frame i holds i / frames.
    std::string WriteRamp(const std::string& name, int rate, std::int64_t frames) {
        const std::string path = dir.File(name);
        qvtest::SoundFileShape shape;
        shape.rate = rate;
        shape.frames = frames;
        EXPECT_TRUE(qvtest::WriteSoundFile(path, shape, [frames](std::int64_t i, int) {
            // The value tells the source frame: in a ramp of 2000 frames, 0.25 can only be frame
            // 500.
            return static_cast<float>(i) / static_cast<float>(frames);
        }));
        return path;
    }

    // The outputs of one load. Load starts each call with a new one, so nothing from an earlier
    // load can pass for a result.
    struct Loaded {
        bool ok = false;
        std::vector<float> left, right;
        int rate = 0;
        bool stereo = false;
    };
    static Loaded Load(const std::string& path, float start, float length, int rate, bool wantStereo) {
        Loaded r;
        // Only path, region, rate and the stereo wish are passed on; order and interpretation come
        // from the settings in force at this moment, so a test has to change those before it calls
        // Load.
        r.ok = LoadSourceCached(path, CurrentSourceRegionRequest(path, start, length, rate, wantStereo), r.left,
                                r.right, r.rate, r.stereo);
        return r;
    }

    qvtest::TempDir dir;
};

TEST_F(SourceCacheTest, KeyCarriesEveryParameter) {
    // Start and length are written with three decimals, so times that round to the same
    // millisecond share a key: 0.0004 becomes 0.000, while 0.0006 becomes 0.001. The stereo wish,
    // the order and the interpretation each have a field of their own.
    EXPECT_EQ(Key("C:/a b/x.wav", 1.5f, 2.0f, 48000, true, 1, 3), "C:/a b/x.wav|1.500|2.000|48000|1|f2|o1|i3");
    EXPECT_EQ(Key("x", 0.0004f, 600.0f, 44100, false, 0, 0), "x|0.000|600.000|44100|0|f2|o0|i0");
    EXPECT_EQ(Key("x", 0.0006f, 1.0f, 48000, false, 0, 0), "x|0.001|1.000|48000|0|f2|o0|i0");
}

TEST_F(SourceCacheTest, MonoAndStereoFilesComeBackAsWritten) {
    const std::string mono = WriteMarks("mono.wav", 1);
    // One second is asked for, but the file lasts 4800 / 48000 = 0.1 s, so the size checked below
    // is that of the file. Wanting stereo does not double a single channel.
    Loaded r = Load(mono, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.stereo);
    EXPECT_TRUE(r.right.empty());
    ASSERT_EQ(r.left.size(), 4800u);
    EXPECT_FLOAT_EQ(r.left[100], qvtest::ChannelMark(0));

    const std::string stereo = WriteMarks("stereo.wav", 2);
    r = Load(stereo, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.stereo);
    EXPECT_EQ(r.rate, 48000);
    EXPECT_FLOAT_EQ(r.left[7], qvtest::ChannelMark(0));
    EXPECT_FLOAT_EQ(r.right[7], qvtest::ChannelMark(1));

    // Mono wanted: the plain average.
    r = Load(stereo, 0.0f, 1.0f, 48000, false);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.stereo);
    // (0.01 + 0.02) / 2 = 0.015; a half-power sum would give about 0.021 and fail.
    EXPECT_FLOAT_EQ(r.left[7], (qvtest::ChannelMark(0) + qvtest::ChannelMark(1)) / 2);
}

TEST_F(SourceCacheTest, DiscreteStereoLoadsAsMonoEvenWhenStereoIsWanted) {
    const std::string path = WriteMarks("pair.wav", 2);
    // Set before the load, because the request picks up the interpretation when it is built. The
    // same two marks without this setting come back as stereo.
    qvtest::SetChannelInterpret(path, kInterpretDiscrete);
    const Loaded r = Load(path, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.stereo);
    EXPECT_TRUE(r.right.empty());
    EXPECT_FLOAT_EQ(r.left[0], (qvtest::ChannelMark(0) + qvtest::ChannelMark(1)) / 2);
}

// Without a map, six channels are L R C LFE Ls Rs, or L C R Ls Rs LFE in the film order; the
// stereo downmix shows which, and the key keeps the two apart.
TEST_F(SourceCacheTest, SixChannelsWithoutMapFollowTheChannelOrder) {
    const std::string path = WriteMarks("six.wav", 6);
    const auto m = [](int c) { return qvtest::ChannelMark(c); };

    Loaded r = Load(path, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.stereo);
    // The marks are 0.01, 0.02, 0.04, 0.08, 0.16 and 0.32, so left is 0.01 + 0.7071 * (0.04 +
    // 0.16), about 0.151. Channel 3, the LFE, enters neither side.
    EXPECT_NEAR(r.left[0], m(0) + kHalf * m(2) + kHalf * m(4), 1e-6);
    EXPECT_NEAR(r.right[0], m(1) + kHalf * m(2) + kHalf * m(5), 1e-6);

    // The file and the region stay the same and the cache is not cleared, so only the order in the
    // key keeps this load from returning the entry above. Left becomes 0.01 + 0.7071 * (0.02 +
    // 0.08), about 0.081, and channel 5 is now the LFE that is left out.
    channelOrderFallback.store(1);
    r = Load(path, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.left[0], m(0) + kHalf * m(1) + kHalf * m(3), 1e-6);
    EXPECT_NEAR(r.right[0], m(2) + kHalf * m(1) + kHalf * m(4), 1e-6);
    EXPECT_EQ(GetSourceCacheUsage().entries, 2u);

    // Mono wanted from a layout: half-power sum of the downmix, right empty.
    r = Load(path, 0.0f, 1.0f, 48000, false);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.stereo);
    EXPECT_TRUE(r.right.empty());
    // Order 1 is still in force, so the expected sides are those of the film order: about 0.081
    // and 0.167, which give 0.175 in mono.
    const float l = m(0) + kHalf * m(1) + kHalf * m(3), rr = m(2) + kHalf * m(1) + kHalf * m(4);
    EXPECT_NEAR(r.left[0], kHalf * (l + rr), 1e-6);
}

TEST_F(SourceCacheTest, MappedWavexFollowsItsMapNotTheOrder) {
    const std::string path = WriteMarks("mapped.wav", 6, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,
                                        {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                                         SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT});
    // Order 1 would make channel 1 the centre. The expected values are those of order 0, which
    // here is also what the map in the file says, so they fail if the order wins over the map.
    channelOrderFallback.store(1);
    const Loaded r = Load(path, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(r.ok);
    const auto m = [](int c) { return qvtest::ChannelMark(c); };
    EXPECT_NEAR(r.left[0], m(0) + kHalf * m(2) + kHalf * m(4), 1e-6);
    EXPECT_NEAR(r.right[0], m(1) + kHalf * m(2) + kHalf * m(5), 1e-6);
}

TEST_F(SourceCacheTest, AmbisonicQuadComesBackAsHalfPowerSumAndDifference) {
    const std::string path = WriteMarks("ambi.wav", 4);
    qvtest::SetChannelInterpret(path, kInterpretAmbisonic);
    const auto m = [](int c) { return qvtest::ChannelMark(c); };
    // Both wishes give two channels: an ambisonic source is not folded to mono when stereo is not
    // wanted.
    for (bool wantStereo : {false, true}) {
        ClearSourceCache();
        const Loaded r = Load(path, 0.0f, 1.0f, 48000, wantStereo);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.stereo);
        // With the first two marks, left is 0.7071 * 0.03, about 0.021, and right is 0.7071 *
        // -0.01, about -0.007. The third and fourth channels do not enter.
        EXPECT_FLOAT_EQ(r.left[10], kHalf * (m(0) + m(1)));
        EXPECT_FLOAT_EQ(r.right[10], kHalf * (m(0) - m(1)));
    }
    // A B-format map does the same without any interpretation set.
    const std::string caf = WriteMarks("ambi.caf", 4, SF_FORMAT_CAF | SF_FORMAT_FLOAT,
                                       {SF_CHANNEL_MAP_AMBISONIC_B_W, SF_CHANNEL_MAP_AMBISONIC_B_X,
                                        SF_CHANNEL_MAP_AMBISONIC_B_Y, SF_CHANNEL_MAP_AMBISONIC_B_Z});
    const Loaded r = Load(caf, 0.0f, 1.0f, 48000, false);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.stereo);
    EXPECT_FLOAT_EQ(r.right[0], kHalf * (m(0) - m(1)));
}

TEST_F(SourceCacheTest, UnlaidChannelsAverage) {
    const std::string path = WriteMarks("seven.wav", 7);
    const Loaded r = Load(path, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.stereo);
    float sum = 0.0f;
    for (int c = 0; c < 7; ++c) sum += qvtest::ChannelMark(c);
    // The seven marks add up to 1.27, so the average is about 0.181. No channel is weighted or
    // dropped, as there is no layout to say which one is the LFE.
    EXPECT_FLOAT_EQ(r.left[0], sum / 7.0f);
}

TEST_F(SourceCacheTest, RegionStartAndLength) {
    const std::string path = WriteRamp("ramp.wav", 1000, 2000);
    // At 1000 Hz, 0.5 s is frame 500 and 0.25 s is 250 frames; frame 500 of the ramp holds 0.25.
    Loaded r = Load(path, 0.5f, 0.25f, 1000, false);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.left.size(), 250u);
    EXPECT_FLOAT_EQ(r.left[0], 500.0f / 2000.0f);

    // A start at or past the end reads from the first frame; the rest of the file bounds the length.
    r = Load(path, 5.0f, 0.1f, 1000, false);
    ASSERT_TRUE(r.ok);
    EXPECT_FLOAT_EQ(r.left[0], 0.0f);
    // 1.5 s is frame 1500, which leaves 500 of the 2000 frames, whatever length is asked for.
    r = Load(path, 1.5f, 10.0f, 1000, false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.left.size(), 500u);
}

TEST_F(SourceCacheTest, OneDecodeIsCappedAtSixHundredSeconds) {
    // A rate of 100 Hz keeps 900 seconds down to 90000 frames; the cap leaves 60000 of them.
    const std::string path = WriteRamp("long.wav", 100, 100 * 900);
    const Loaded r = Load(path, 0.0f, 900.0f, 100, false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.left.size(), 100u * 600u);
}

TEST_F(SourceCacheTest, ResamplesToTheTargetRate) {
    const std::string path = dir.File("sine.wav");
    qvtest::SoundFileShape shape;
    shape.channels = 2;
    // The odd frame makes the rounding visible: 4801 * 44100 / 48000 is 4410.9, which has to come
    // out as 4411, where truncation would give 4410.
    shape.frames = 4801;
    ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [](std::int64_t i, int c) {
        // The two channels hold different pitches, so swapped sides fail the comparison.
        return qvtest::Sine(c == 0 ? 440.0 : 220.0, 0.5, 48000, i);
    }));
    const Loaded r = Load(path, 0.0f, 1.0f, 44100, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rate, 44100);
    EXPECT_EQ(r.left.size(), 4411u);  // floor(4801 * 44100 / 48000 + 0.5)
    EXPECT_EQ(r.right.size(), 4411u);
    // Each output frame is compared with a sine computed at 44100 Hz, so a wrong ratio or a
    // shifted start shows up as a growing or constant phase error. The outermost frames at both
    // ends are not compared.
    for (std::size_t i = 20; i < 4390; i += 97) {
        EXPECT_NEAR(r.left[i], qvtest::Sine(440.0, 0.5, 44100, static_cast<std::int64_t>(i)), 1e-3) << i;
        EXPECT_NEAR(r.right[i], qvtest::Sine(220.0, 0.5, 44100, static_cast<std::int64_t>(i)), 1e-3) << i;
    }
}

TEST_F(SourceCacheTest, HitsAreCopiesThatOutliveTheFile) {
    const std::string path = WriteMarks("gone.wav", 2);
    Loaded first = Load(path, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(first.ok);
    first.left[0] = 99.0f;  // the caller owns its buffers
    // From here on only the cache can answer this request, and the 99 written into the caller's
    // buffer must not have reached it.
    std::filesystem::remove(path);
    const Loaded again = Load(path, 0.0f, 1.0f, 48000, true);
    ASSERT_TRUE(again.ok);
    EXPECT_FLOAT_EQ(again.left[0], qvtest::ChannelMark(0));
    EXPECT_EQ(again.rate, 48000);
    EXPECT_TRUE(again.stereo);
    // A changed request misses and fails on the missing file.
    EXPECT_FALSE(Load(path, 0.0f, 1.0f, 44100, true).ok);
}

TEST_F(SourceCacheTest, TheEntryAfterTheLimitEmptiesTheCache) {
    const std::string path = WriteRamp("small.wav", 1000, 600);
    for (std::size_t i = 0; i < kSourceCacheEntryLimit; ++i) {
        // Starts one millisecond apart are the closest that the three decimals of the key still
        // tell apart, so each pass adds an entry of its own.
        ASSERT_TRUE(Load(path, static_cast<float>(i) * 0.001f, 0.01f, 1000, false).ok);
    }
    EXPECT_EQ(GetSourceCacheUsage().entries, kSourceCacheEntryLimit);
    // The new length makes a new key, so this load misses. The count of one shows that the old
    // entries go and the new one is still stored.
    ASSERT_TRUE(Load(path, 0.0f, 0.02f, 1000, false).ok);
    EXPECT_EQ(GetSourceCacheUsage().entries, 1u);
}

TEST_F(SourceCacheTest, ByteBudgetSendsTheOldestEntriesFirst) {
    const std::string path = WriteRamp("budget.wav", 1000, 1000);
    const std::size_t regionBytes = 100 * sizeof(float);
    // Keys are charged to the budget along with the samples. The four starts, 0.000 to 0.300,
    // print at the same width, so each entry costs the same 400 bytes plus key and the budget
    // holds exactly three.
    const std::size_t keyBytes = Key(path, 0.0f, 0.1f, 1000, false, 0, 0).size();
    SetSourceCacheByteBudget(3 * (regionBytes + keyBytes));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Load(path, 0.1f * static_cast<float>(i), 0.1f, 1000, false).ok);
    SourceCacheUsage usage = GetSourceCacheUsage();
    EXPECT_EQ(usage.entries, 3u);
    EXPECT_EQ(usage.bytes, 3 * (regionBytes + keyBytes));
    {
        // Looks into the entries directly, since a Load would decode a missing region again and
        // hide its eviction. The block releases the lock before the next call into the cache.
        SourceCache& cache = GetSourceCache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        EXPECT_EQ(cache.entries.count(Key(path, 0.0f, 0.1f, 1000, false, 0, 0)), 0u);
        EXPECT_EQ(cache.entries.count(Key(path, 0.3f, 0.1f, 1000, false, 0, 0)), 1u);
    }
    // Lowering the budget evicts at once, oldest first.
    SetSourceCacheByteBudget(regionBytes + keyBytes);
    usage = GetSourceCacheUsage();
    EXPECT_EQ(usage.entries, 1u);
    {
        SourceCache& cache = GetSourceCache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        EXPECT_EQ(cache.entries.count(Key(path, 0.3f, 0.1f, 1000, false, 0, 0)), 1u);
    }
    // A region larger than the whole budget is returned but not kept.
    const Loaded big = Load(path, 0.0f, 0.5f, 1000, false);
    ASSERT_TRUE(big.ok);
    // 500 floats take 2000 bytes, against a budget of 400 plus one key.
    EXPECT_EQ(big.left.size(), 500u);
    EXPECT_EQ(GetSourceCacheUsage().entries, 1u);
}

// Render threads, the UI and the export share the cache; evictions and clears race with lookups.
TEST_F(SourceCacheTest, ConcurrentLoadsSeeWholeEntries) {
    const std::string path = WriteRamp("shared.wav", 1000, 1000);
    // At 400 bytes of samples a region, at most seven fit, while the threads ask for ten different
    // ones, so entries are evicted throughout the run.
    SetSourceCacheByteBudget(3000);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 60; ++n) {
                // Each thread starts one region further on, so they walk the same ten regions
                // slightly apart and meet on the same entries.
                const int region = (n + t) % 10;
                const Loaded r = Load(path, 0.1f * static_cast<float>(region), 0.1f, 1000, false);
                // The first sample names the region: region 3 starts at frame 300 of 1000 and
                // holds 0.3. An entry that was mixed up or half filled gives a wrong size or a
                // wrong value.
                if (!r.ok || r.left.size() != 100u || r.left[0] != static_cast<float>(region * 100) / 1000.0f) ++wrong;
                if (t == 0 && n % 15 == 0) ClearSourceCache();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Read after the joins, when no load is still changing the total.
    EXPECT_LE(GetSourceCacheUsage().bytes, 3000u);
}

TEST_F(SourceCacheTest, BadInputFailsAndCachesNothing) {
    const std::string good = WriteRamp("good.wav", 48000, 4800);
    const std::string empty = dir.File("empty.wav");
    qvtest::SoundFileShape none;
    ASSERT_TRUE(qvtest::WriteSoundFile(empty, none, [](std::int64_t, int) { return 0.0f; }));
    const std::string junk = dir.File("junk.wav");
    ASSERT_TRUE(qvtest::WriteFileBytes(junk, std::string(1000, 'x')));
    const std::string rateless = dir.File("rateless.wav");
    ASSERT_TRUE(qvtest::WriteFileBytes(rateless, WavBytesWithRate(0)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The rows that use the good file differ from a loadable request in start, length or rate
    // alone. For the row resampled to nothing, 4800 frames taken from 48000 Hz to 1 Hz come to
    // floor(0.1 + 0.5) = 0 frames.
    const struct {
        const char* name;
        std::string path;
        float start, length;
        int rate;
    } cases[] = {
        {"missing file", dir.File("missing.wav"), 0.0f, 1.0f, 48000},
        {"empty path", "", 0.0f, 1.0f, 48000},
        {"a folder", dir.path().string(), 0.0f, 1.0f, 48000},
        {"not audio", junk, 0.0f, 1.0f, 48000},
        {"no frames", empty, 0.0f, 1.0f, 48000},
        {"rate 0 in the header", rateless, 0.0f, 1.0f, 48000},
        {"negative length", good, 0.0f, -1.0f, 48000},
        {"zero length", good, 0.0f, 0.0f, 48000},
        {"resampled to nothing", good, 0.0f, 1.0f, 1},
        {"no target rate", good, 0.0f, 1.0f, 0},
        {"start not a number", good, nan, 1.0f, 48000},
        {"endless length", good, 0.0f, inf, 48000},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Load(c.path, c.start, c.length, c.rate, true).ok) << c.name;
        // A failure must leave no entry, or the next request with the same key would find it in
        // the cache. The count covers the earlier rows too, since nothing is cleared in between.
        EXPECT_EQ(GetSourceCacheUsage().entries, 0u) << c.name;
    }
}

}  // namespace
