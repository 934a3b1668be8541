#include "audio/device/audio_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/device/output_stream.h"
#include "audio/device/audio_stream_callback.h"
#include "support/fake_audio_backend.h"

namespace {

// Project frame k of channel c: a ramp per channel, so cubic interpolation reproduces it exactly
// and a frame rendered twice or skipped shows as a step. 1/1024 steps are exact in float.
float RampValue(int channel, int64_t frame) {
    return 1.0f + 16.0f * channel + static_cast<float>(frame) / 1024.0f;
}

// Renders the ramp and counts the frames it was asked for.
struct RampSource {
    int64_t next = 0;
    int64_t rendered = 0;

    void Stereo(float* left, float* right, int frames) {
        for (int k = 0; k < frames; ++k) {
            left[k] = RampValue(0, next + k);
            right[k] = RampValue(1, next + k);
        }
        Advance(frames);
    }

    void Interleaved(float* output, int channels, int frames) {
        for (int k = 0; k < frames; ++k) {
            for (int c = 0; c < channels; ++c) output[k * channels + c] = RampValue(c, next + k);
        }
        Advance(frames);
    }

    void Advance(int frames) {
        next += frames;
        rendered += frames;
    }
};

struct StreamBench {
    std::shared_ptr<FakeBackendState> state = std::make_shared<FakeBackendState>();
    std::unique_ptr<AudioDevice> device = std::make_unique<AudioDevice>();
    RampSource source;

    // Opens a device that runs only at deviceRate with `channels` outputs.
    void Open(int projectRate, int deviceRate, int channels) {
        FakeOutputDevice out;
        out.name = "Out";
        out.outputChannels = channels;
        out.sampleRates = {deviceRate};
        state->devices = {out};
        device->backend = MakeFakeBackend(state);
        device->channelsRequested = channels;
        device->renderStereo = [this](float* l, float* r, int n) { source.Stereo(l, r, n); };
        device->renderInterleaved = [this](float* o, int c, int n) { source.Interleaved(o, c, n); };
        ASSERT_TRUE(OpenAudioStream(*device, 0, projectRate));
        ASSERT_EQ(device->channels, channels);
    }

    std::vector<float> Pull(int frames) {
        std::vector<float> output(static_cast<size_t>(frames) * device->channels, -99.0f);
        EXPECT_EQ(AudioStreamCallback(output.data(), nullptr, frames, 0.0, 0, device.get()), 0);
        return output;
    }
};

struct RateCase {
    int projectRate;
    int deviceRate;
    int channels;
};

// "Project48000Device44100Channels2": the test's name and its printed parameter.
std::string RateCaseName(const RateCase& c) {
    return "Project" + std::to_string(c.projectRate) + "Device" + std::to_string(c.deviceRate) + "Channels" +
           std::to_string(c.channels);
}

void PrintTo(const RateCase& c, std::ostream* os) { *os << RateCaseName(c); }

class StreamCallbackRates : public ::testing::TestWithParam<RateCase> {};

// Every device frame j must read project position j x ratio across block boundaries, block sizes
// that grow the rings, and empty blocks: the ramp comes out unbroken, sample for sample when the
// rates are equal.
TEST_P(StreamCallbackRates, PlaysEveryProjectFrameOnceInOrder) {
    const RateCase rc = GetParam();
    StreamBench bench;
    bench.Open(rc.projectRate, rc.deviceRate, rc.channels);
    const double ratio = static_cast<double>(rc.projectRate) / rc.deviceRate;
    const bool equal = rc.projectRate == rc.deviceRate;
    const std::vector<int> blocks = {512, 512, 0, 512, 100, 1, 2048, 511, 512, 512, 333, 512, 512, 5000};
    // The rings sized at open are never reallocated on the stream thread, whatever block comes.
    const float* rings[3] = {bench.device->ringLeft.data(), bench.device->ringRight.data(),
                             bench.device->ringInterleaved.data()};
    int64_t played = 0;
    for (int round = 0; round < 8; ++round) {
        for (int frames : blocks) {
            const double phaseBefore = bench.device->phase;
            const int64_t pulledBefore = bench.device->framesPulled.load();
            const std::vector<float> out = bench.Pull(frames);
            ASSERT_EQ(bench.device->ringLeft.data(), rings[0]) << "a block of " << frames;
            ASSERT_EQ(bench.device->ringRight.data(), rings[1]) << "a block of " << frames;
            ASSERT_EQ(bench.device->ringInterleaved.data(), rings[2]) << "a block of " << frames;
            for (int j = 0; j < frames; ++j) {
                const double position = (played + j) * ratio;
                for (int c = 0; c < rc.channels; ++c) {
                    const float got = out[static_cast<size_t>(j) * rc.channels + c];
                    // Between project frames 0 and 1 the cubic also reads the silent history frame.
                    if (equal) {
                        ASSERT_EQ(got, RampValue(c, played + j)) << "frame " << played + j << " channel " << c;
                    } else if (position == 0.0 || position >= 1.0) {
                        const double want = 1.0 + 16.0 * c + position / 1024.0;
                        ASSERT_NEAR(got, want, 2e-4) << "frame " << played + j << " channel " << c;
                    }
                }
            }
            played += frames;
            if (equal) continue;
            if (frames == 0) {
                EXPECT_EQ(bench.device->phase, phaseBefore);
                EXPECT_EQ(bench.device->framesPulled.load(), pulledBefore);
            }
            // The rings start with the project frame just before the next read position, and the
            // phase is how far past the next frame that position lies.
            if (played * ratio < 1.0) continue;
            const float front = rc.channels == 2 ? bench.device->ringLeft[0] : bench.device->ringInterleaved[0];
            const double frontFrame = (static_cast<double>(front) - 1.0) * 1024.0;
            ASSERT_NEAR(frontFrame + 1.0 + bench.device->phase, played * ratio, 1e-6) << "after " << played;
        }
    }
    if (equal) {
        EXPECT_EQ(bench.device->framesPulled.load(), 0);
        EXPECT_EQ(bench.device->framesPlayed.load(), 0);
    } else {
        EXPECT_EQ(bench.device->framesPulled.load(), bench.source.rendered);
        EXPECT_EQ(bench.device->framesPlayed.load(), played);
        // Rendered beyond what was played by no more than the cubic's look-ahead.
        EXPECT_LE(bench.source.rendered - static_cast<int64_t>(std::floor(played * ratio)), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamCallbackRates,
                         ::testing::Values(RateCase{48000, 48000, 2}, RateCase{48000, 44100, 2},
                                           RateCase{44100, 48000, 2}, RateCase{96000, 44100, 2},
                                           RateCase{48000, 48000, 6}, RateCase{48000, 44100, 3},
                                           RateCase{44100, 48000, 1}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return RateCaseName(info.param); });

TEST(StreamCallback, RingsSizedAtOpenHoldAGrantedBlockWithoutGrowing) {
    StreamBench bench;
    bench.Open(48000, 44100, 2);
    const size_t size = bench.device->ringLeft.size();
    EXPECT_EQ(size, 565u);  // ceil(48000 / 44100 x 512) + 7
    for (int i = 0; i < 200; ++i) bench.Pull(512);
    EXPECT_EQ(bench.device->ringLeft.size(), size);
    EXPECT_EQ(bench.device->ringRight.size(), size);
}

struct SilenceCase {
    const char* name;
    int channels;
    bool stereoRender;
    bool interleavedRender;
    bool equalRates;
};

// A missing render callback, or fewer than one channel, plays zeros over max(channels, 1) x
// frames and writes nothing beyond.
TEST(StreamCallback, MissingRenderOrChannelsPlaysSilence) {
    const SilenceCase cases[] = {
        {"stereo without its render", 2, false, true, true},
        {"stereo converting without its render", 2, false, true, false},
        {"four channels without the interleaved render", 4, true, false, true},
        {"four channels converting without the interleaved render", 4, true, false, false},
        {"no channels", 0, true, true, true},
    };
    for (const SilenceCase& sc : cases) {
        auto device = std::make_unique<AudioDevice>();
        device->projectRate = 48000;
        device->deviceRate = sc.equalRates ? 48000 : 44100;
        device->channels = sc.channels;
        device->buffered = 1;
        device->ringLeft.assign(600, 0.0f);
        device->ringRight.assign(600, 0.0f);
        device->ringInterleaved.assign(600 * 4, 0.0f);
        if (sc.stereoRender) {
            device->renderStereo = [](float* l, float* r, int n) {
                std::fill_n(l, n, 1.0f);
                std::fill_n(r, n, 1.0f);
            };
        }
        if (sc.interleavedRender) {
            device->renderInterleaved = [](float* o, int c, int n) { std::fill_n(o, c * n, 1.0f); };
        }
        const int frames = 256;
        const size_t written = static_cast<size_t>(std::max(sc.channels, 1)) * frames;
        std::vector<float> output(written + 8, 7.0f);
        AudioStreamCallback(output.data(), nullptr, frames, 0.0, 0, device.get());
        for (size_t i = 0; i < written; ++i) ASSERT_EQ(output[i], 0.0f) << sc.name << " at " << i;
        for (size_t i = written; i < output.size(); ++i) ASSERT_EQ(output[i], 7.0f) << sc.name << " past the end";
    }
}

TEST(StreamCallback, RenderThatThrowsPlaysSilence) {
    StreamBench bench;
    bench.Open(48000, 48000, 2);
    bench.device->renderStereo = [](float*, float*, int) { throw std::runtime_error("boom"); };
    const std::vector<float> out = bench.Pull(64);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

}  // namespace
