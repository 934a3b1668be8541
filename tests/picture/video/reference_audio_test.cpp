// The picture's sound: extracted from generated videos as 16-bit stereo at 48 kHz with the tone at
// its known times and pitch, mixed at the block's time and rate by the set gain, and published so
// that a replaced sound is freed by the publisher, never by the mix. A sound longer than what is
// held in memory (a short "hour" here) plays to its end from a scratch file that leaves nothing
// behind.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "picture/video/reference_audio.h"
#include "picture/video/video_reference.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace {

using qvtest::SoundKind;
using qvtest::TestVideoSettings;

// RMS of the left channel over [from, to) seconds.
double LeftRms(const VideoRefAudio& audio, double from, double to) {
    const int64_t a = static_cast<int64_t>(from * 48000);
    const int64_t b = std::min<int64_t>(static_cast<int64_t>(to * 48000), audio.stereoFrames);
    double sum = 0;
    for (int64_t i = a; i < b; ++i) sum += static_cast<double>(audio.samples[i * 2]) * audio.samples[i * 2];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) / 32768.0 : 0.0;
}

// Frequency of the left channel over [from, to) from its rising zero crossings.
double LeftFrequency(const VideoRefAudio& audio, double from, double to) {
    const int64_t a = static_cast<int64_t>(from * 48000);
    const int64_t b = std::min<int64_t>(static_cast<int64_t>(to * 48000), audio.stereoFrames);
    double first = -1, last = -1;
    int crossings = 0;
    for (int64_t i = a + 1; i < b; ++i) {
        const int16_t p = audio.samples[(i - 1) * 2];
        const int16_t q = audio.samples[i * 2];
        if (p < 0 && q >= 0) {
            const double at = static_cast<double>(i - 1) + static_cast<double>(-p) / (q - p);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? 48000.0 * (crossings - 1) / (last - first) : 0.0;
}

// Stored frame i of the ramps below: a saw tooth on the left, its negative on the right.
float RampValue(int64_t i) { return static_cast<float>((i % 3000) * 10); }

std::shared_ptr<VideoRefAudio> Ramp(int64_t frames) {
    auto audio = std::make_shared<VideoRefAudio>();
    audio->stereoFrames = frames;
    for (int64_t i = 0; i < frames; ++i) {
        audio->samples.push_back(static_cast<int16_t>(RampValue(i)));
        audio->samples.push_back(static_cast<int16_t>(-RampValue(i)));
    }
    return audio;
}

// The open descriptors of this process that name a file in `folder` (a removed one included).
int OpenFilesIn(const std::string& folder) {
    const std::string prefix = std::filesystem::canonical(folder).string() + "/";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

// The published sound's mix of one block at video time `at`, at the stored rate and full gain.
std::vector<float> MixedBlock(double at, int frames) {
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    MixVideoRefAudioAtTimelineTime(left.data(), right.data(), frames, at, 48000);
    return left;
}

// What the block at `at` holds in a sound held whole.
std::vector<float> HeldBlock(const VideoRefAudio& whole, double at, int frames) {
    std::vector<float> left(frames, 0.0f);
    const int64_t first = std::llround(at * 48000);
    for (int i = 0; i < frames; ++i) {
        if (first + i + 1 < whole.stereoFrames) left[i] = whole.samples[(first + i) * 2] / 32768.0f;
    }
    return left;
}

class ReferenceAudioTest : public ::testing::Test {
protected:
    void TearDown() override {
        PublishReferenceAudio(nullptr, 0.0f);
        SetReferenceAudioGain(0.0f);
        CollectRetiredReferenceAudio();
    }
    qvtest::TempDir dir;
};

TEST_F(ReferenceAudioTest, TheToneDecodesAtItsPitchAndTimesFromEachContainer) {
    struct Case {
        const char* name;
        SoundKind sound;
        int rate;
        int channels;
        double hz;
    };
    const Case cases[] = {
        {"pcm.mkv", SoundKind::Pcm, 44100, 1, 440.0},
        {"pcm stereo.avi", SoundKind::Pcm, 48000, 2, 1000.0},
        {"aac.mp4", SoundKind::Aac, 44100, 2, 660.0},
        {"aac mono.mkv", SoundKind::Aac, 32000, 1, 250.0},
    };
    for (const Case& c : cases) {
        TestVideoSettings settings;
        settings.frames = 50;  // 2 s
        settings.sound = c.sound;
        settings.soundRate = c.rate;
        settings.soundChannels = c.channels;
        settings.toneHz = c.hz;
        settings.toneStart = 0.5;
        settings.toneEnd = 1.5;
        settings.toneAmplitude = 0.5;
        const std::string path = dir.File(c.name);
        std::string error;
        ASSERT_TRUE(qvtest::WriteTestVideo(path, settings, &error)) << c.name << ": " << error;
        const std::shared_ptr<const VideoRefAudio> audio = ExtractReferenceAudio(path.c_str());
        ASSERT_TRUE(audio) << c.name;
        EXPECT_EQ(audio->sampleRate, 48000);
        EXPECT_EQ(audio->stereoFrames * 2, static_cast<int64_t>(audio->samples.size()));
        EXPECT_NEAR(audio->stereoFrames / 48000.0, 2.0, 0.1) << c.name;
        EXPECT_LT(LeftRms(*audio, 0.0, 0.45), 0.01) << c.name;
        // A mono track is spread over both sides at -3 dB each.
        const double level = c.channels == 1 ? 0.5 * std::sqrt(0.5) : 0.5;
        EXPECT_NEAR(LeftRms(*audio, 0.6, 1.4), level / std::sqrt(2.0), 0.03) << c.name;
        EXPECT_LT(LeftRms(*audio, 1.55, 1.9), 0.01) << c.name;
        EXPECT_NEAR(LeftFrequency(*audio, 0.6, 1.4), c.hz, c.hz * 0.01) << c.name;
        // Both channels carry the tone (a mono track is spread over both).
        double rightSum = 0;
        for (int64_t i = 48000; i < 48000 + 4800; ++i) rightSum += std::fabs(audio->samples[i * 2 + 1]);
        EXPECT_GT(rightSum / 4800 / 32768.0, 0.15) << c.name;
    }
}

TEST_F(ReferenceAudioTest, AVideoWithoutSoundOrAFileThatIsNoneGivesNothing) {
    TestVideoSettings settings;
    settings.frames = 10;
    const std::string silent = dir.File("silent.mkv");
    ASSERT_TRUE(qvtest::WriteTestVideo(silent, settings, nullptr));
    EXPECT_FALSE(ExtractReferenceAudio(silent.c_str()));
    // A stream that says 1 Hz makes each stored sample 48,000 frames: the one 1,024-sample packet
    // of this 2 s file became 17 minutes of sound (194 MB) before such rates were refused.
    settings.frames = 50;
    settings.sound = SoundKind::Pcm;
    settings.soundRate = 1;
    settings.soundChannels = 1;
    const std::string oneHertz = dir.File("one hertz.mkv");
    ASSERT_TRUE(qvtest::WriteTestVideo(oneHertz, settings, nullptr));
    EXPECT_FALSE(ExtractReferenceAudio(oneHertz.c_str()));
    VideoReference reference;
    EXPECT_TRUE(LoadVideo(reference, oneHertz)) << "the picture still opens";
    EXPECT_FALSE(reference.refAudio);
    UnloadVideo(reference);
    EXPECT_FALSE(ExtractReferenceAudio(qvtest::PutFile(dir, "text.mp4", "not media").c_str()));
    EXPECT_FALSE(ExtractReferenceAudio(dir.File("missing.mp4").c_str()));
    EXPECT_FALSE(ExtractReferenceAudio(nullptr));
}

TEST_F(ReferenceAudioTest, MixingAddsTheSoundAtTheBlockTimeAndRateScaledByTheGain) {
    const int64_t frames = 48000;
    PublishReferenceAudio(Ramp(frames), 0.0f);
    const float scale = 0.5f / 32768.0f;
    struct Case {
        const char* name;
        double videoTime;
        int rate;
        float gain;
    };
    const Case cases[] = {
        {"same rate", 0.25, 48000, 0.5f},
        {"double rate", 0.25, 96000, 0.5f},
        {"half rate", 0.25, 24000, 0.5f},
        {"gain off", 0.25, 48000, 0.0f},
        {"gain at the floor", 0.25, 48000, 1e-4f},
        {"before the start", -0.5, 48000, 0.5f},
        {"into the end", 0.999, 48000, 0.5f},
    };
    for (const Case& c : cases) {
        SetReferenceAudioGain(c.gain);
        const int n = 256;
        std::vector<float> left(n, 0.125f), right(n, 0.125f);
        MixVideoRefAudio(left.data(), right.data(), n, c.videoTime, c.rate);
        for (int i = 0; i < n; ++i) {
            const double pos = 48000.0 * c.videoTime + static_cast<double>(i) * 48000.0 / c.rate;
            const int64_t idx = static_cast<int64_t>(pos);
            float expectLeft = 0.125f;
            float expectRight = 0.125f;
            if (c.gain > 1e-4f && idx >= 0 && idx + 1 < frames) {
                const float frac = static_cast<float>(pos - static_cast<double>(idx));
                const float l = RampValue(idx) + (RampValue(idx + 1) - RampValue(idx)) * frac;
                expectLeft += l * c.gain / 32768.0f;
                expectRight -= l * c.gain / 32768.0f;
            }
            ASSERT_NEAR(left[i], expectLeft, 1e-5) << c.name << " frame " << i;
            ASSERT_NEAR(right[i], expectRight, 1e-5) << c.name << " frame " << i;
        }
    }
    // At the engine's rate each output frame takes one stored frame exactly.
    SetReferenceAudioGain(0.5f);
    std::vector<float> left(4, 0.0f), right(4, 0.0f);
    MixVideoRefAudio(left.data(), right.data(), 4, 0.5, 48000);
    EXPECT_FLOAT_EQ(left[0], RampValue(24000) * scale);
    EXPECT_FLOAT_EQ(left[3], RampValue(24003) * scale);
}

TEST_F(ReferenceAudioTest, TheTimelineHookSubtractsThePublishedStartTime) {
    PublishReferenceAudio(Ramp(48000), 10.0f);
    SetReferenceAudioGain(1.0f);
    std::vector<float> viaHook(8, 0.0f), direct(8, 0.0f), r1(8, 0.0f), r2(8, 0.0f);
    MixVideoRefAudioAtTimelineTime(viaHook.data(), r1.data(), 8, 10.51, 48000);
    MixVideoRefAudio(direct.data(), r2.data(), 8, 0.51, 48000);
    EXPECT_EQ(viaHook, direct);
    EXPECT_NE(direct[0], 0.0f);
}

TEST_F(ReferenceAudioTest, AReplacedSoundIsFreedByThePublisherOnceTheMixLetsGo) {
    std::shared_ptr<VideoRefAudio> first = Ramp(1000);
    std::weak_ptr<VideoRefAudio> firstSeen = first;
    PublishReferenceAudio(std::move(first), 0.0f);
    EXPECT_EQ(PublishedReferenceAudio().get(), firstSeen.lock().get());
    PublishReferenceAudio(Ramp(2000), 0.0f);
    // No block is being mixed: the first sound went at once, on this thread.
    EXPECT_TRUE(firstSeen.expired());
    EXPECT_EQ(CollectRetiredReferenceAudio(), 0);
    EXPECT_EQ(PublishedReferenceAudio()->stereoFrames, 2000);
    PublishReferenceAudio(nullptr, 0.0f);
    EXPECT_FALSE(PublishedReferenceAudio());
    std::vector<float> left(16, 0.0f), right(16, 0.0f);
    SetReferenceAudioGain(1.0f);
    MixVideoRefAudio(left.data(), right.data(), 16, 0.0, 48000);
    EXPECT_EQ(left, std::vector<float>(16, 0.0f));
}

// A picture whose sound runs four times what is held in memory, loaded the way the window loads it:
// the held part stays in memory, the rest plays from a scratch file to the sound's very end, frame
// for frame the sound held whole; the scratch file has no name in its folder and goes with the
// picture. A scratch folder that cannot take the file, or whose disk has no room past the reserve,
// leaves the held part playing.
TEST_F(ReferenceAudioTest, ASoundPastWhatIsHeldPlaysToItsEndFromAScratchFileThatGoesWithThePicture) {
    TestVideoSettings settings;
    settings.width = 32;
    settings.height = 18;
    settings.fps = 5;
    settings.frames = 40;  // 8 s
    settings.pattern = false;
    settings.sound = SoundKind::Pcm;
    settings.soundRate = 8000;
    settings.toneHz = 441.0;
    settings.toneStart = 0.3;
    const std::string path = dir.File("long.mkv");
    std::string error;
    ASSERT_TRUE(qvtest::WriteTestVideo(path, settings, &error)) << error;
    const std::shared_ptr<const VideoRefAudio> whole = ExtractReferenceAudio(path.c_str());
    ASSERT_TRUE(whole);
    ASSERT_FALSE(whole->streamed);
    ASSERT_NEAR(whole->stereoFrames / 48000.0, 8.0, 0.1);

    const std::string scratch = dir.File("scratch");
    std::filesystem::create_directories(scratch);
    const int64_t held = 2 * 48000;  // the "hour"
    VideoReference reference;
    ASSERT_TRUE(LoadVideo(reference, path, ReferenceAudioLimits{held, scratch}));
    ASSERT_TRUE(reference.refAudio);
    EXPECT_EQ(reference.refAudio->samples.size(), static_cast<size_t>(held) * 2) << "memory holds the held part";
    EXPECT_EQ(reference.refAudio->stereoFrames, whole->stereoFrames) << "the whole length plays";
    EXPECT_TRUE(std::filesystem::is_empty(scratch)) << "the scratch file has no name";
    EXPECT_EQ(OpenFilesIn(scratch), 1);

    PublishReferenceAudio(reference.refAudio, 0.0f);
    SetReferenceAudioGain(1.0f);
    // A jump into the stream is heard once the ring has read it (the first block may miss it).
    const int n = 512;
    const auto heardAt = [&](double at) {
        const std::vector<float> want = HeldBlock(*whole, at, n);
        for (int tries = 0; tries < 2000; ++tries) {
            if (MixedBlock(at, n) == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    for (const double at : {7.98, 4.5, 2.0, 1.995, 0.5}) EXPECT_TRUE(heardAt(at)) << "at " << at << " s";
    for (double at = 2.0; at < 8.0; at += static_cast<double>(kStreamedBlockFrames) / 48000.0) {
        EXPECT_TRUE(heardAt(at)) << "at " << at << " s";
    }
    // The ring now holds the six streamed seconds: played in order across the held part's end, every
    // block is heard at once and exactly.
    int differing = 0;
    for (int64_t frame = 48000; frame + 2 * n < whole->stereoFrames; frame += n) {
        const double at = static_cast<double>(frame) / 48000.0;
        if (MixedBlock(at, n) != HeldBlock(*whole, at, n)) ++differing;
    }
    EXPECT_EQ(differing, 0);
    const std::vector<float> end = MixedBlock(7.99, n);
    EXPECT_NE(end[0], 0.0f) << "the sound plays to its end";

    // Replaced by another picture's sound, then closed: the scratch file goes with each.
    VideoReference next;
    ASSERT_TRUE(LoadVideo(next, path, ReferenceAudioLimits{held, scratch}));
    EXPECT_EQ(OpenFilesIn(scratch), 2);
    PublishReferenceAudio(next.refAudio, 0.0f);
    UnloadVideo(reference);
    EXPECT_EQ(CollectRetiredReferenceAudio(), 0);
    EXPECT_EQ(OpenFilesIn(scratch), 1);
    PublishReferenceAudio(nullptr, 0.0f);
    UnloadVideo(next);
    EXPECT_EQ(CollectRetiredReferenceAudio(), 0);
    EXPECT_EQ(OpenFilesIn(scratch), 0);
    EXPECT_TRUE(std::filesystem::is_empty(scratch));

    // No scratch file can be made, or its disk has no room past the reserve: the held part plays,
    // and the sound ends there.
    const ReferenceAudioLimits noRoom[] = {
        {held, dir.File("no such folder")},
        {held, scratch, ~uint64_t{0}},
    };
    for (const ReferenceAudioLimits& limits : noRoom) {
        VideoReference cut;
        ASSERT_TRUE(LoadVideo(cut, path, limits));
        ASSERT_TRUE(cut.refAudio);
        EXPECT_EQ(cut.refAudio->stereoFrames, held) << limits.scratchFolder;
        UnloadVideo(cut);
    }
    EXPECT_EQ(OpenFilesIn(scratch), 0);
}

}  // namespace
