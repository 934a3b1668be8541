/*
 * Checks the loaders that hand out channels separately: the multichannel loader with its roles,
 * the region readers with handles, the clip loader, and the track clip loader that replays a list
 * of chunks. The files hold either a constant per channel, which shows where a channel went, or a
 * ramp, whose value gives the source position. Clip requests name their channel order, while
 * CurrentSourceRegionRequest takes it from the global setting, which the fixture resets after each
 * test. The last test points several ways of opening a source at a fifo and requires a prompt
 * refusal from each.
 */
#include "audio/source/source_loaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "audio/source/audio_file_header.h"
#include "audio/source/channel_interpret_map.h"
#include "audio/source/channel_roles.h"
#include "audio/source/render_preferences.h"
#include "audio/source/sound_fixtures.h"
#include "audio/source/source_cache.h"
#include "audio/source/source_region_readers.h"
#include "audio/source/sndfile_open.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"

namespace {

using Channels = std::vector<std::vector<float>>;

// A region with handles before and after it, at `rate`.
SourceRegionRequest Handles(float start, float length, float preHandle, float postHandle, int rate) {
    // Start, length and handles are in seconds of the source; the rate is that of the output.
    // Order and interpretation keep the defaults of the request, whatever the global settings say.
    return SourceRegionRequest{
        .start = start, .length = length, .preHandle = preHandle, .postHandle = postHandle, .targetRate = rate};
}

// A region of `path` read with the given channel order and the file's own interpretation.
SourceRegionRequest Clip(const std::string& path, float start, float length, int rate, int channelOrder) {
    // The order is an argument, so channelOrderFallback plays no part. The interpretation is
    // looked up here, so SetChannelInterpret has to be called first.
    return SourceRegionRequest{.start = start,
                               .length = length,
                               .targetRate = rate,
                               .channelOrder = channelOrder,
                               .interpret = GetFileChannelInterpret(path)};
}

bool LoadClip(const std::string& path, float start, float length, int rate, int channelOrder, Channels& channels,
              std::vector<int>& roles) {
    return LoadClipSourceResampled(path, Clip(path, start, length, rate, channelOrder), channels, roles);
}

// The four first-order components in the order W, X, Y, Z. Written into a CAF file, this map marks
// the channels as ambisonic without any interpretation being set.
const std::vector<int> kBFormatMap = {SF_CHANNEL_MAP_AMBISONIC_B_W, SF_CHANNEL_MAP_AMBISONIC_B_X,
                                      SF_CHANNEL_MAP_AMBISONIC_B_Y, SF_CHANNEL_MAP_AMBISONIC_B_Z};

// Tests may change the channel order and the interpretations freely, since both are put back
// afterwards, even when an assertion ends the test early.
class SourceLoadersTest : public ::testing::Test {
protected:
    void TearDown() override {
        channelOrderFallback.store(0);
        qvtest::ClearChannelInterprets();
    }
    // Channel c holds ChannelMark(c) in every one of 4800 frames at 48 kHz.
    std::string WriteMarks(const std::string& name, int channels, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           std::vector<int> map = {}) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(qvtest::WriteChannelMarks(path, channels, format, std::move(map)));
        return path;
    }
    // Frame i of channel c holds (c + 1) * i / 10000, at 1000 Hz.
    std::string WriteRamps(const std::string& name, int channels, std::int64_t frames) {
        const std::string path = dir.File(name);
        qvtest::SoundFileShape shape;
        shape.rate = 1000;
        shape.channels = channels;
        shape.frames = frames;
        EXPECT_TRUE(qvtest::WriteSoundFile(path, shape, [](std::int64_t i, int c) {
            // The factor c + 1 keeps the channels apart and the value gives back the frame:
            // channel 1 holds 2 * 400 / 10000 = 0.08 at frame 400.
            return static_cast<float>(c + 1) * static_cast<float>(i) / 10000.0f;
        }));
        return path;
    }
    // Takes a fractional position as well. On a straight line, linear interpolation gives exactly
    // the value of the line, so the same formula serves for resampled output.
    static float Ramp(int channel, double position) { return static_cast<float>((channel + 1) * position / 10000.0); }

    qvtest::TempDir dir;
};

TEST_F(SourceLoadersTest, MultichannelLoadKeepsEveryChannelWithItsRole) {
    const std::string path = WriteMarks("six.wav", 6);
    Channels channels;
    std::vector<int> roles;
    // Starts as true, so the check below proves that the loader writes false for a file with a
    // speaker layout.
    bool ambi = true;
    ASSERT_TRUE(LoadSourceResampled(path, CurrentSourceRegionRequest(path, 0.0f, 1.0f, 48000), channels, roles, &ambi));
    EXPECT_FALSE(ambi);
    EXPECT_EQ(roles, (std::vector<int>{kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs}));
    ASSERT_EQ(channels.size(), 6u);
    for (int c = 0; c < 6; ++c) {
        ASSERT_EQ(channels[c].size(), 4800u);
        EXPECT_FLOAT_EQ(channels[c][1234], qvtest::ChannelMark(c));
    }

    // The order changes the roles and not the data: channel 5 still holds its own mark, but is now
    // the LFE instead of Rs. The null flag in this call is accepted because the file is not
    // ambisonic.
    channelOrderFallback.store(1);
    ASSERT_TRUE(
        LoadSourceResampled(path, CurrentSourceRegionRequest(path, 0.05f, 0.02f, 24000), channels, roles, nullptr));
    EXPECT_EQ(roles, (std::vector<int>{kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLFE}));
    ASSERT_EQ(channels[5].size(), 480u);  // 960 frames at half the rate
    EXPECT_NEAR(channels[5][200], qvtest::ChannelMark(5), 1e-6);

    // A rate that leaves no frames keeps the file's rate instead.
    ASSERT_TRUE(LoadSourceResampled(path, CurrentSourceRegionRequest(path, 0.0f, 1.0f, 1), channels, roles, nullptr));
    // At 1 Hz the 4800 frames would come to a tenth of a frame. The handle readers tested further
    // down fail in such a case instead.
    EXPECT_EQ(channels[0].size(), 4800u);
}

TEST_F(SourceLoadersTest, MultichannelLoadTakesFirstOrderAmbisonicOnlyWhenAsked) {
    const std::string path = WriteMarks("bformat.caf", 4, SF_FORMAT_CAF | SF_FORMAT_FLOAT, kBFormatMap);
    Channels channels;
    // Filled beforehand, so that finding it empty proves that the loader clears it: ambisonic
    // components have no speaker roles.
    std::vector<int> roles = {1, 2, 3};
    bool ambi = false;
    ASSERT_TRUE(LoadSourceResampled(path, CurrentSourceRegionRequest(path, 0.0f, 1.0f, 48000), channels, roles, &ambi));
    EXPECT_TRUE(ambi);
    EXPECT_TRUE(roles.empty());
    EXPECT_EQ(channels.size(), 4u);
    // The same file and request as above, but without a flag the caller could not be told that the
    // channels are ambisonic, so the load has to fail.
    EXPECT_FALSE(
        LoadSourceResampled(path, CurrentSourceRegionRequest(path, 0.0f, 1.0f, 48000), channels, roles, nullptr));
}

TEST_F(SourceLoadersTest, MultichannelLoadRefusesWhatItCannotPlace) {
    const std::string discrete = WriteMarks("discrete.wav", 6);
    qvtest::SetChannelInterpret(discrete, kInterpretDiscrete);
    // Nine channels are what second-order ambisonics takes, (2 + 1) squared.
    const std::string nineAmbi = WriteMarks("nine.wav", 9);
    // Mono and stereo are refused here although they can be read; the clip loader further down
    // accepts a stereo file and gives it the roles L and R.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"mono", WriteMarks("mono.wav", 1)},
        {"stereo", WriteMarks("stereo.wav", 2)},
        {"seven without layout", WriteMarks("seven.wav", 7)},
        {"more than twelve", WriteMarks("sixteen.wav", 16)},
        {"discrete", discrete},
        {"second-order ambisonic", nineAmbi},
        {"missing", dir.File("missing.wav")},
    };
    for (const auto& c : cases) {
        Channels channels;
        std::vector<int> roles;
        bool ambi = false;
        EXPECT_FALSE(
            LoadSourceResampled(c.path, CurrentSourceRegionRequest(c.path, 0.0f, 1.0f, 48000), channels, roles, &ambi))
            << c.name;
    }
}

TEST_F(SourceLoadersTest, MonoReaderReportsThePreHandleTheFileCouldGive) {
    const std::string path = WriteRamps("ramp.wav", 2, 2000);
    std::vector<float> out;
    int offset = -1;
    ASSERT_TRUE(ReadSourceRegionMono(path, Handles(0.4f, 0.5f, 1.0f, 0.2f, 1000), out, offset));
    // One second of pre-handle is asked for, but only 0.4 s lies before the start, so the offset
    // is 400 and the output runs to 400 + 500 + 200 = 1100 frames.
    EXPECT_EQ(offset, 400);
    ASSERT_EQ(out.size(), 1100u);  // 0 .. 1.1 s
    EXPECT_FLOAT_EQ(out[offset], (Ramp(0, 400) + Ramp(1, 400)) / 2);

    // The post-handle stops at the end of the file.
    ASSERT_TRUE(ReadSourceRegionMono(path, Handles(1.5f, 1.0f, 0.0f, 1.0f, 1000), out, offset));
    // 1.5 s is frame 1500, which leaves 500 of the 2000 frames for region and post-handle
    // together.
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(out.size(), 500u);

    // Linear resampling to twice the rate; the offset counts output frames.
    ASSERT_TRUE(ReadSourceRegionMono(path, Handles(0.3f, 0.1f, 0.1f, 0.0f, 2000), out, offset));
    EXPECT_EQ(offset, 200);
    ASSERT_EQ(out.size(), 400u);
    // Reading starts at source frame 200, so output frame i lies at 200 + i / 2. The last one
    // falls at 399.5; the region ends with frame 399, so it takes that frame's value although the
    // file goes on.
    EXPECT_NEAR(out[1], (Ramp(0, 200.5) + Ramp(1, 200.5)) / 2, 1e-6);
    EXPECT_NEAR(out[399], (Ramp(0, 399) + Ramp(1, 399)) / 2, 1e-6);  // right neighbour clamped
}

TEST_F(SourceLoadersTest, ChannelAndStereoReaders) {
    const std::string three = WriteRamps("three.wav", 3, 1000);
    Channels channels;
    int offset = -1, count = 0;
    // The read runs from 0.15 s to 0.55 s, which is 400 frames with 50 of them before the start.
    // The frame at the offset is therefore source frame 200.
    ASSERT_TRUE(ReadSourceRegion(three, Handles(0.2f, 0.3f, 0.05f, 0.05f, 1000), channels, offset, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(offset, 50);
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[2].size(), 400u);
    EXPECT_FLOAT_EQ(channels[2][offset], Ramp(2, 200));

    std::vector<float> left, right;
    bool isStereo = false;
    // From three channels the stereo reader takes the first two as they are, without mixing in the
    // third. At half the rate, output frame 10 is 20 source frames after the start at 200, hence
    // 220.
    ASSERT_TRUE(ReadSourceRegionStereo(three, Handles(0.2f, 0.3f, 0.0f, 0.0f, 500), left, right, offset, isStereo));
    EXPECT_TRUE(isStereo);
    ASSERT_EQ(left.size(), 150u);
    ASSERT_EQ(right.size(), 150u);
    EXPECT_FLOAT_EQ(left[10], Ramp(0, 220));
    EXPECT_FLOAT_EQ(right[10], Ramp(1, 220));

    const std::string mono = WriteRamps("mono.wav", 1, 1000);
    // The vectors still hold the previous result, so an empty right side shows that the reader
    // clears it for a mono file.
    ASSERT_TRUE(ReadSourceRegionStereo(mono, Handles(0.0f, 0.1f, 0.0f, 0.0f, 1000), left, right, offset, isStereo));
    EXPECT_FALSE(isStereo);
    EXPECT_TRUE(right.empty());
    EXPECT_FLOAT_EQ(left[50], Ramp(0, 50));
}

TEST_F(SourceLoadersTest, HandleReadersFailOnEmptyRegions) {
    const std::string path = WriteRamps("r.wav", 1, 1000);
    // A start past the end is an error for these readers, while LoadSourceCached falls back to the
    // first frame. In the row resampled to nothing, 0.001 s is a single source frame, far too
    // little for one frame at 1 Hz.
    const struct {
        const char* name;
        std::string path;
        float start, length;
        int rate;
    } cases[] = {
        {"ends before it starts", path, 0.5f, -0.2f, 1000},
        {"starts past the end", path, 2.0f, 0.5f, 1000},
        {"resampled to nothing", path, 0.0f, 0.001f, 1},
        {"no target rate", path, 0.0f, 0.5f, 0},
        {"missing file", dir.File("none.wav"), 0.0f, 0.5f, 1000},
        {"start not a number", path, std::nanf(""), 0.5f, 1000},
    };
    for (const auto& c : cases) {
        std::vector<float> mono, left, right;
        Channels channels;
        int offset = 0, count = 0;
        bool isStereo = false;
        EXPECT_FALSE(ReadSourceRegionMono(c.path, Handles(c.start, c.length, 0.0f, 0.0f, c.rate), mono, offset))
            << c.name;
        EXPECT_FALSE(ReadSourceRegion(c.path, Handles(c.start, c.length, 0.0f, 0.0f, c.rate), channels, offset, count))
            << c.name;
        EXPECT_FALSE(ReadSourceRegionStereo(c.path, Handles(c.start, c.length, 0.0f, 0.0f, c.rate), left, right, offset,
                                            isStereo))
            << c.name;
    }
}

TEST_F(SourceLoadersTest, ClipLoaderAcceptsLayoutsAndFirstOrderAmbisonic) {
    Channels channels;
    std::vector<int> roles;
    // Order 1 comes from the request while the global setting stays at 0, so the film roles prove
    // that the request decides. 0.05 s at 48 kHz is 2400 frames.
    ASSERT_TRUE(LoadClip(WriteMarks("six.wav", 6), 0.01f, 0.05f, 48000, 1, channels, roles));
    EXPECT_EQ(roles, (std::vector<int>{kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLFE}));
    ASSERT_EQ(channels.size(), 6u);
    EXPECT_EQ(channels[0].size(), 2400u);
    EXPECT_FLOAT_EQ(channels[3][100], qvtest::ChannelMark(3));

    ASSERT_TRUE(LoadClip(WriteMarks("stereo.wav", 2), 0.0f, 0.05f, 24000, 0, channels, roles));
    EXPECT_EQ(roles, (std::vector<int>{kRoleL, kRoleR}));
    EXPECT_EQ(channels[1].size(), 1200u);

    // This loader has no ambisonic flag to set, yet it accepts the file; LoadSourceResampled
    // refuses the same map when it is given no flag.
    ASSERT_TRUE(LoadClip(WriteMarks("b.caf", 4, SF_FORMAT_CAF | SF_FORMAT_FLOAT, kBFormatMap), 0.0f, 0.05f, 48000, 0,
                         channels, roles));
    EXPECT_EQ(channels.size(), 4u);

    const std::string discrete = WriteMarks("discrete.wav", 2);
    // Without this setting a stereo file loads, as shown above; as discrete channels the two have
    // no roles to report.
    qvtest::SetChannelInterpret(discrete, kInterpretDiscrete);
    EXPECT_FALSE(LoadClip(discrete, 0.0f, 0.05f, 48000, 0, channels, roles));
    EXPECT_FALSE(LoadClip(WriteMarks("seven.wav", 7), 0.0f, 0.05f, 48000, 0, channels, roles));
    EXPECT_FALSE(LoadClip(dir.File("none.wav"), 0.0f, 0.05f, 48000, 0, channels, roles));
}

// The chunk replay written out plainly, on a source read whole.
std::vector<float> ReplayByHand(const std::vector<FillChunk>& chunks, const std::vector<float>& src, int length) {
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    // The output position where the next chunk would start without a crossfade. A crossfade begins
    // that many frames earlier, over the tail of what is already written.
    long w = 0;
    // Frames outside the output or the source are skipped, not clamped: whatever the output holds
    // there stays, and the position still advances by the full chunk.
    const auto ok = [&](long o, long r) { return o >= 0 && o < length && r >= 0 && r < static_cast<long>(src.size()); };
    for (const FillChunk& c : chunks) {
        for (long k = 0; k < c.crossfade; ++k) {
            // An equal-power fade: at k = 0 the sine is 0 and the old sound is heard alone, and
            // halfway both factors are about 0.707. With a crossfade of 0 the loop does not run,
            // so nothing is divided by zero.
            const double a = static_cast<double>(k) / c.crossfade * std::numbers::pi / 2.0;
            if (ok(w - c.crossfade + k, c.start + k)) out[w - c.crossfade + k] = static_cast<float>(std::sin(a) * src[c.start + k] + std::cos(a) * out[w - c.crossfade + k]);
        }
        for (long k = c.crossfade; k < c.length; ++k) {
            if (ok(w + k - c.crossfade, c.start + k)) out[w + k - c.crossfade] = src[c.start + k];
        }
        // The overlap counts once: chunks of 1000 and of 1000 with a crossfade of 200 leave the
        // position at 1800.
        w += c.length - c.crossfade;
    }
    return out;
}

TEST_F(SourceLoadersTest, TrackClipReplaysTheChunkListPerChannel) {
    const std::string path = WriteRamps("fill.wav", 2, 3000);
    // The second chunk enters with a 200-frame crossfade; the third lies past the source.
    const std::vector<FillChunk> chunks = {{0, 1000, 0}, {500, 1000, 200}, {5000, 400, 100}};
    // At 1000 Hz the third chunk would fill output frames 1700 to 2099, but the source has only
    // 3000 frames and the chunk starts at 5000. The tail of the second chunk up to 1799 therefore
    // stays unfaded, and silence follows.
    for (int rate : {1000, 2000}) {
        Channels whole;
        int offset = 0, count = 0;
        // A length far beyond the file reads it to the end, so the replay by hand has the whole
        // source at the output rate.
        ASSERT_TRUE(ReadSourceRegion(path, Handles(0.0f, 999999.0f, 0.0f, 0.0f, rate), whole, offset, count));
        // Chunks count frames at the output rate, so at 2000 Hz start, length and crossfade are
        // doubled: {500, 1000, 200} becomes {1000, 2000, 400}.
        const std::vector<FillChunk> scaled = rate == 1000 ? chunks
                                                          : std::vector<FillChunk>{{0, 2000, 0}, {1000, 2000, 400}};
        Channels channels;
        std::vector<int> roles;
        ASSERT_TRUE(LoadTrackClipSource(path, Clip(path, 0.0f, 2.5f, rate, 0), scaled, channels, roles)) << rate;
        EXPECT_EQ(roles, (std::vector<int>{kRoleL, kRoleR}));
        ASSERT_EQ(channels.size(), 2u);
        for (int c = 0; c < 2; ++c) {
            // Both sides work on samples already resampled to the output rate, so a difference
            // points to the replay and not to the interpolation.
            const std::vector<float> expected = ReplayByHand(scaled, whole[c], static_cast<int>(2.5 * rate));
            ASSERT_EQ(channels[c].size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_NEAR(channels[c][i], expected[i], 1e-6) << "rate " << rate << " channel " << c << " frame " << i;
            }
        }
        // Past the last chunk the output stays silent.
        EXPECT_EQ(channels[0].back(), 0.0f);
    }
}

TEST_F(SourceLoadersTest, TrackClipReadsOnlyWhatItsChunksReach) {
    // The result is one past the highest source frame needed, counted from frame 0, so a chunk of
    // 300 frames from 100 gives 400. In the cut row the second chunk starts at output 500 - 100 =
    // 400; up to 800 it needs 400 frames from 2000, which gives 2400. In the last row the first
    // 100 frames fall before the output, and the other 50 end at source frame 200.
    const struct {
        const char* name;
        std::vector<FillChunk> chunks;
        std::int64_t output;
        std::int64_t used;
    } cases[] = {
        {"no chunks", {}, 1000, 0},
        {"one chunk", {{100, 300, 0}}, 1000, 400},
        {"a chunk cut by the output end", {{0, 500, 0}, {2000, 1000, 100}}, 800, 2400},
        {"a chunk wholly past the output", {{0, 500, 0}, {9000, 300, 0}}, 500, 500},
        {"a crossfade before the output start reads nothing for it", {{50, 150, 100}}, 1000, 200},
    };
    for (const auto& c : cases) EXPECT_EQ(FillChunkSourceFramesUsed(c.chunks, c.output), c.used) << c.name;

    Channels channels;
    std::vector<int> roles;
    const std::string quad = WriteMarks("quad.caf", 4, SF_FORMAT_CAF | SF_FORMAT_FLOAT, kBFormatMap);
    const std::vector<FillChunk> chunk = {{0, 100, 0}};
    EXPECT_FALSE(LoadTrackClipSource(quad, Clip(quad, 0.0f, 0.1f, 48000, 0), chunk, channels, roles))
        << "ambisonic has no layout";
    const std::string six = WriteMarks("six.wav", 6);
    // A length of zero leaves no output to fill, which counts as a failure even though the file
    // and the chunk could be read.
    EXPECT_FALSE(LoadTrackClipSource(six, Clip(six, 0.0f, 0.0f, 48000, 0), chunk, channels, roles)) << "no output";
    EXPECT_FALSE(LoadTrackClipSource(dir.File("none.wav"), Clip(dir.File("none.wav"), 0.0f, 1.0f, 48000, 0), chunk,
                                     channels, roles));
    // 0.0625 s at 48 kHz is exactly 3000 frames. The chunk covers the first 100, so frame 99 is
    // the last with sound and frame 100 is already silent.
    ASSERT_TRUE(LoadTrackClipSource(six, Clip(six, 0.0f, 0.0625f, 48000, 1), chunk, channels, roles));
    EXPECT_EQ(channels[5].size(), 3000u);
    EXPECT_FLOAT_EQ(channels[5][99], qvtest::ChannelMark(5));
    EXPECT_EQ(channels[5][100], 0.0f);
}

}  // namespace

namespace {

// A fifo named as a sound source: every open the engine makes of a source refuses it at once, where a
// plain open would wait for a writer for ever (a layer's render, its header, its overview).
TEST(SourceOpenRefusalTest, EveryOpenOfASourceRefusesAFifoAtOnce) {
    qvtest::TempDir dir;
    const std::string fifo = dir.File("stuck.wav");
    ASSERT_TRUE(qvtest::MakeFifo(fifo));
    // Each entry wraps one way of opening the path and returns true if it succeeded, so a single
    // loop can hold them all to the same two checks.
    const struct {
        const char* what;
        std::function<bool()> open;
    } opens[] = {
        {"the cached region a voice renders from",
         [&] {
             std::vector<float> left, right;
             int rate = 0;
             bool stereo = false;
             return LoadSourceCached(fifo, CurrentSourceRegionRequest(fifo, 0.0f, 1.0f, 48000), left, right, rate,
                                     stereo);
         }},
        {"the multichannel region",
         [&] {
             Channels channels;
             std::vector<int> roles;
             bool ambi = false;
             return LoadSourceResampled(fifo, CurrentSourceRegionRequest(fifo, 0.0f, 1.0f, 48000), channels, roles,
                                        &ambi);
         }},
        {"the header",
         [&] {
             AudioFileHeader header;
             return ReadAudioFileHeader(fifo, header);
         }},
        {"the plain open", [&] {
             SF_INFO info{};
             SNDFILE* file = OpenSndFileForRead(fifo, info);
             // Closed if it opened after all, so that a failing check does not also leak the
             // handle.
             if (file != nullptr) sf_close(file);
             return file != nullptr;
         }},
    };
    for (const auto& open : opens) {
        // Starts as true, so an open that never comes back with an answer fails the second check
        // as well.
        bool opened = true;
        EXPECT_TRUE(qvtest::Within(5.0, fifo, [&] { opened = open.open(); })) << open.what << " waited on the fifo";
        EXPECT_FALSE(opened) << open.what;
    }
}

}  // namespace
