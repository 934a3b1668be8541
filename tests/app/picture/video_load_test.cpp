// The picture load of the frame on generated videos: a load runs on its thread and replaces the
// shown picture and its sound only when it succeeds; a failed one leaves both as they were. The
// frame texture is filled on the UI thread through the upload hook, never by the load.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/picture/video_frame_upload.h"
#include "app/picture/video_load.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "picture/video/reference_audio.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "project/project_limits.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace {

// What the fake upload hook saw.
struct FakeTextures {
    int made = 0;
    int filled = 0;
    int released = 0;
    int lastWidth = 0;
    int lastNumber = -1;
};
FakeTextures fake;

class VideoLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        fake = FakeTextures{};
        gApp.uploadVideoFrame = [](TextureId texture, const uint8_t* rgba, int width, int height) -> TextureId {
            if (texture == 0) ++fake.made;
            ++fake.filled;
            fake.lastWidth = width;
            fake.lastNumber = qvtest::ReadFrameNumber(
                std::vector<uint8_t>(rgba, rgba + static_cast<size_t>(width) * height * 4), width, height);
            return texture ? texture : static_cast<TextureId>(100 + fake.made);
        };
        gApp.releaseUiTexture = [](TextureId) { ++fake.released; };
    }
    void TearDown() override {
        JoinVideoLoadThread();
        TakeVideoLoadResult();
        UnloadShownVideo();
        gApp.uploadVideoFrame = nullptr;
        gApp.releaseUiTexture = nullptr;
        ResetDocumentGlobals();
    }

    std::string Make(const std::string& name, int width, double hz) {
        qvtest::TestVideoSettings settings;
        settings.width = width;
        settings.height = 64;
        settings.frames = 25;
        settings.sound = qvtest::SoundKind::Pcm;
        settings.toneHz = hz;
        const std::string path = dir.File(name);
        std::string error;
        EXPECT_TRUE(qvtest::WriteTestVideo(path, settings, &error)) << error;
        return path;
    }

    // Requests a load and takes its result, as the frames do.
    int Load(const std::string& path) {
        gApp.pendingVideoPath = path;
        TakeVideoLoadRequest();
        EXPECT_EQ(gApp.videoLoadState.load(), kVideoLoadLoading);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (gApp.videoLoadState.load() == kVideoLoadLoading && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int state = gApp.videoLoadState.load();
        TakeVideoLoadResult();
        return state;
    }

    qvtest::TempDir dir;
};

TEST_F(VideoLoadTest, ALoadedPictureIsShownWithItsSoundAndAFailedLoadChangesNeither) {
    const std::string first = Make("first.mkv", 96, 440.0);
    ASSERT_EQ(Load(first), kVideoLoadLoaded);
    ASSERT_TRUE(shownVideo.loaded);
    EXPECT_EQ(gApp.videoPath, first);
    const std::shared_ptr<const VideoRefAudio> firstSound = PublishedReferenceAudio();
    ASSERT_TRUE(firstSound);
    EXPECT_EQ(firstSound, shownVideo.refAudio);
    EXPECT_EQ(fake.filled, 0);  // nothing touched the texture yet
    UploadShownVideoFrame();
    EXPECT_EQ(fake.made, 1);
    EXPECT_EQ(fake.lastNumber, 0);
    EXPECT_NE(shownVideo.texture, 0u);
    UploadShownVideoFrame();
    EXPECT_EQ(fake.filled, 1);  // a frame is uploaded once

    const TextureId texture = shownVideo.texture;
    const float duration = shownVideo.duration;
    struct Bad {
        const char* name;
        std::string content;
    };
    const Bad bad[] = {{"text.mp4", "plain words"}, {"cut.mkv", qvtest::ReadFileBytes(first).substr(0, 300)}};
    for (const Bad& b : bad) {
        gApp.pendingVideoPath = qvtest::PutFile(dir, b.name, b.content);
        TakeVideoLoadRequest();
        // While it loads, the picture on show keeps its sound.
        EXPECT_EQ(PublishedReferenceAudio(), firstSound) << b.name;
        JoinVideoLoadThread();
        ASSERT_EQ(gApp.videoLoadState.load(), kVideoLoadFailed) << b.name;
        TakeVideoLoadResult();
        EXPECT_EQ(gApp.statusToast.text, "Couldn't decode this video - use an H.264 .mp4 proxy.") << b.name;
        EXPECT_TRUE(shownVideo.loaded) << b.name;
        EXPECT_EQ(shownVideo.duration, duration) << b.name;
        EXPECT_EQ(PublishedReferenceAudio(), firstSound) << b.name;
        EXPECT_EQ(gApp.videoPath, first) << b.name;
        UploadShownVideoFrame();
        EXPECT_EQ(shownVideo.texture, texture) << b.name;
    }

    // A second video replaces picture and sound; its other size makes a new texture.
    const std::string second = Make("second.mkv", 128, 880.0);
    ASSERT_EQ(Load(second), kVideoLoadLoaded);
    const std::shared_ptr<const VideoRefAudio> secondSound = PublishedReferenceAudio();
    ASSERT_TRUE(secondSound);
    EXPECT_NE(secondSound, firstSound);
    UploadShownVideoFrame();
    EXPECT_EQ(fake.made, 2);
    EXPECT_EQ(fake.released, 1);
    EXPECT_EQ(fake.lastWidth, 128);

    // Unloading withdraws the sound and lets the texture go.
    gApp.videoUnloadRequested = true;
    TakePictureHandOver();
    EXPECT_FALSE(shownVideo.loaded);
    EXPECT_FALSE(PublishedReferenceAudio());
    UploadShownVideoFrame();
    EXPECT_EQ(fake.released, 2);
    EXPECT_EQ(shownVideo.texture, 0u);
}

TEST_F(VideoLoadTest, AProjectsPictureLoadsAtOnceWithItsStartTimeAndSound) {
    const std::string path = Make("project.mkv", 96, 440.0);
    gApp.projectVideoPath = path;
    gApp.projectVideoStart = 3.0f;
    TakePictureHandOver();
    ASSERT_TRUE(shownVideo.loaded);
    EXPECT_FLOAT_EQ(shownVideo.videoStartTime, 3.0f);
    EXPECT_TRUE(PublishedReferenceAudio());
    // The hook mixes the sound at timeline time minus the start: before 3 s nothing is added.
    SetReferenceAudioGain(1.0f);
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    MixVideoRefAudioAtTimelineTime(left.data(), right.data(), 64, 1.0, 48000);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    MixVideoRefAudioAtTimelineTime(left.data(), right.data(), 64, 3.5, 48000);
    EXPECT_NE(left, std::vector<float>(64, 0.0f));
}

// A file whose container claims 1e12 s: the project is lengthened only to its limit, and the
// window says so.
TEST_F(VideoLoadTest, APictureClaimingMoreThanTheProjectLimitLengthensItOnlyToTheLimit) {
    const std::string path = Make("claims.mkv", 96, 440.0);
    std::string bytes = qvtest::ReadFileBytes(path);
    // The segment's Duration element: its id, an 8-byte size, then a big-endian double.
    const std::size_t at = bytes.find(std::string("\x44\x89\x88", 3));
    ASSERT_NE(at, std::string::npos);
    const double claimed = 1e15;  // milliseconds at the default timecode scale: 1e12 s
    std::uint64_t bits = 0;
    std::memcpy(&bits, &claimed, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[at + 3 + std::size_t(i)] = static_cast<char>(bits >> (56 - 8 * i));
    ASSERT_TRUE(qvtest::WriteFileBytes(path, bytes));
    gDoc.totalDuration = 30.0f;
    ASSERT_EQ(Load(path), kVideoLoadLoaded);
    EXPECT_GT(shownVideo.duration, 1e11f);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, kMaxProjectSeconds);
    EXPECT_FLOAT_EQ(gApp.viewSpan, kMaxProjectSeconds);
    EXPECT_EQ(gApp.statusToast.text, kPictureBeyondLimitToast);
    // A picture within the limit lengthens the project to its end and says nothing.
    ASSERT_EQ(Load(Make("short.mkv", 96, 440.0)), kVideoLoadLoaded);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, kMaxProjectSeconds);  // never shortened
    EXPECT_EQ(gApp.statusToast.text, "");
}

}  // namespace
