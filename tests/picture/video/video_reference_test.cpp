// The picture reference on small generated videos: sizes, loading over containers and codecs,
// seeking and playback driven by an injected clock, and files that are not what they claim.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "picture/video/video_reference.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace {

using qvtest::SoundKind;
using qvtest::TestVideoSettings;
using qvtest::VideoCodecKind;

// The injected clock: stands still unless a test moves it, or moves a little on every reading.
double clockNow = 1000.0;
double clockTick = 0.0;
// Returns the time from before the step, so the first reading after a test sets clockNow is
// exactly that value. With a tick of 0.004 each reading costs 4 ms, so a time budget runs out
// after the same number of readings on a fast or a slow machine.
double TestClock() {
    const double now = clockNow;
    clockNow += clockTick;
    return now;
}

// Each test gets its own empty reference and directory, while the clock is shared by the whole
// file. Tests move time by changing clockNow and then calling UpdateVideo.
class VideoReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock variables outlive a test, so both are set back before the next one loads
        // anything.
        clockNow = 1000.0;
        clockTick = 0.0;
        SetVideoClock(TestClock);
    }
    void TearDown() override {
        // This also runs after tests that have already unloaded the video or whose load failed, so
        // UnloadVideo has to accept a reference whose decoder is null.
        UnloadVideo(reference);
        SetVideoClock(nullptr);
    }

    std::string Make(const std::string& name, const TestVideoSettings& settings) {
        const std::string path = dir.File(name);
        std::string error;
        // A failed write is reported with its error but does not stop the test; the path is
        // returned either way.
        EXPECT_TRUE(qvtest::WriteTestVideo(path, settings, &error)) << name << ": " << error;
        return path;
    }

    // The number of the frame in the decoder's buffer.
    int ShownNumber() {
        // The mutex guards the picture buffer and frameDirty. The caller must not hold it already,
        // as std::mutex cannot be locked twice by one thread, and a video must be loaded, since
        // the decoder is null otherwise. The buffer has the fitted size, not the size of the
        // file's picture.
        std::lock_guard<std::mutex> lock(reference.decoder->mutex);
        return qvtest::ReadFrameNumber(reference.decoder->rgba, reference.width, reference.height);
    }

    // Drives a pending seek to its end with UpdateVideo calls; false when it never ends.
    bool FinishSeek() {
        // A negative pendingSeek means that no seek is under way. It is tested before each update,
        // so a seek that SeekVideo finished by itself needs no call. The limit turns a seek that
        // never ends into a failed test instead of a hang.
        for (int call = 0; call < 10000; ++call) {
            if (reference.decoder->pendingSeek < 0) return true;
            UpdateVideo(reference);
        }
        return false;
    }

    qvtest::TempDir dir;
    VideoReference reference;
};

TEST(VideoSize, TheLongerSideComesDownTo1280) {
    struct Case {
        int width, height, fittedWidth, fittedHeight;
    };
    // Sizes within the limit are not enlarged. The shorter side is rounded down but kept at 1 or
    // more: 2000x3 gives 3 * 1280 / 2000 = 1.92, so 1, and 99999x1 gives about 0.01, raised to 1.
    const Case cases[] = {
        {1920, 1080, 1280, 720}, {1080, 1920, 720, 1280}, {1280, 720, 1280, 720}, {640, 480, 640, 480},
        {3840, 2160, 1280, 720}, {1281, 1281, 1280, 1280}, {2000, 3, 1280, 1}, {99999, 1, 1280, 1},
        {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        int w = c.width;
        int h = c.height;
        FitVideoSize(w, h);
        EXPECT_EQ(w, c.fittedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.fittedHeight) << c.width << "x" << c.height;
    }
}

TEST_F(VideoReferenceTest, LoadsEachContainerCodecAndShapeWithItsFirstFrameAndSound) {
    struct Case {
        const char* name;
        VideoCodecKind codec;
        SoundKind sound;
        int width, height, fps;
        int textureWidth, textureHeight;
    };
    // The odd size must stay as it is, and the wide one is the only case that is scaled down; its
    // frame number must be readable after the scaling.
    std::vector<Case> cases = {
        {"landscape.mp4", VideoCodecKind::Mpeg4, SoundKind::Aac, 160, 90, 25, 160, 90},
        {"portrait.avi", VideoCodecKind::Mpeg4, SoundKind::Pcm, 90, 160, 30, 90, 160},
        {"odd size.mkv", VideoCodecKind::Mjpeg, SoundKind::Pcm, 123, 77, 24, 123, 77},
        {"silent.mkv", VideoCodecKind::Mpeg4, SoundKind::None, 96, 64, 25, 96, 64},
        {"mjpeg.avi", VideoCodecKind::Mjpeg, SoundKind::None, 64, 48, 10, 64, 48},
        {"wide.mkv", VideoCodecKind::Mpeg4, SoundKind::None, 1920, 1080, 25, 1280, 720},
    };
    // Not every build of the codec library can encode H.264, so this case is added only where the
    // test file can be made.
    if (qvtest::CanEncodeH264()) cases.push_back({"h264.mp4", VideoCodecKind::H264, SoundKind::Aac, 160, 90, 25, 160, 90});
    for (const Case& c : cases) {
        TestVideoSettings settings;
        settings.codec = c.codec;
        settings.sound = c.sound;
        settings.width = c.width;
        settings.height = c.height;
        settings.fps = c.fps;
        settings.frames = c.fps;  // one second
        const std::string path = Make(c.name, settings);
        // The checks below read through the decoder, so a failed load has to end the test here.
        ASSERT_TRUE(LoadVideo(reference, path)) << c.name;
        EXPECT_TRUE(reference.loaded) << c.name;
        EXPECT_EQ(reference.width, c.textureWidth) << c.name;
        EXPECT_EQ(reference.height, c.textureHeight) << c.name;
        EXPECT_NEAR(reference.fps, c.fps, 0.01) << c.name;
        EXPECT_NEAR(reference.duration, 1.0, 0.1) << c.name;
        EXPECT_FLOAT_EQ(reference.currentFrameTime, 0.0f) << c.name;
        EXPECT_EQ(ShownNumber(), 0) << c.name;
        EXPECT_TRUE(reference.decoder->frameDirty) << c.name;  // for the UI thread to upload
        EXPECT_EQ(reference.texture, 0u) << c.name;             // no GL call on the load thread
        EXPECT_EQ(reference.refAudio != nullptr, c.sound != SoundKind::None) << c.name;
        EXPECT_FLOAT_EQ(GetVideoLoadProgress(), 1.0f) << c.name;
        UnloadVideo(reference);
        EXPECT_FALSE(reference.loaded);
        EXPECT_EQ(reference.decoder, nullptr);
    }
}

TEST_F(VideoReferenceTest, SeeksEndOnTheFrameOfTheTarget) {
    TestVideoSettings settings;
    settings.fps = 10;
    settings.frames = 120;  // 12 s, a key frame every 1.2 s
    settings.width = 96;
    settings.height = 54;
    const std::string path = Make("seek.mkv", settings);
    struct Case {
        const char* name;
        float from;          // timeline time shown before the seek
        float target;        // timeline time sought
        int frame;           // the frame that must show
        bool containerSeek;  // whether the container is sought (or decoding goes on)
    };
    // Short ways ahead are decoded through, long ones and all ways back go through the container:
    // 1.0 to 5.04 decodes on, 1.0 to 7.5 seeks. A time between two frames shows the earlier one,
    // 5.04 s at 10 fps being frame 50, and targets outside the video end on frame 0 or 119.
    const Case cases[] = {
        {"near ahead", 1.0f, 4.0f, 40, false},
        {"just ahead", 2.0f, 2.1f, 21, false},
        {"far ahead", 1.0f, 7.5f, 75, true},
        {"backward", 8.0f, 3.3f, 33, true},
        {"back to the start", 5.0f, 0.0f, 0, true},
        {"before the start", 5.0f, -3.0f, 0, true},
        {"past the end", 2.0f, 50.0f, 119, true},
        {"between frames", 1.0f, 5.04f, 50, false},
    };
    // With the tick a seek is spread over several UpdateVideo calls. It must land on the same
    // frame and take the same route as one done in a single go.
    for (const double tick : {0.0, 0.004}) {  // budgets that never run out, and ones that run out at once
        for (const Case& c : cases) {
            ASSERT_TRUE(LoadVideo(reference, path));
            // The way to the starting frame runs without a tick, so only the seek under test meets
            // a short budget.
            clockTick = 0.0;
            SeekVideo(reference, c.from);
            ASSERT_TRUE(FinishSeek()) << c.name;
            clockTick = tick;
            reference.decoder->lastSeekFrameTime = -5.0f;  // marks whether a container seek happens
            SeekVideo(reference, c.target);
            ASSERT_TRUE(FinishSeek()) << c.name;
            EXPECT_EQ(ShownNumber(), c.frame) << c.name << " tick " << tick;
            // The time reported is that of the frame shown, not the target: after seeking 5.04 it
            // is 5.0.
            EXPECT_NEAR(reference.currentFrameTime, c.frame / 10.0, 1e-3) << c.name;
            // A value still at -5 means that decoding ran on from the frame already shown.
            EXPECT_EQ(reference.decoder->lastSeekFrameTime != -5.0f, c.containerSeek) << c.name;
            UnloadVideo(reference);
        }
    }
}

// A seek that outlasts its budget shows the frames it passes only as fast as the window takes them:
// the window's upload clears frameDirty, and a frame it has not taken is not replaced by another
// passed frame. Where it lands always shows.
TEST_F(VideoReferenceTest, FramesPassedOnTheWayShowOnlyOnceTheWindowTookTheLastOne) {
    TestVideoSettings settings;
    settings.fps = 10;
    settings.frames = 120;  // a key frame every 1.2 s
    settings.width = 96;
    settings.height = 54;
    const std::string path = Make("passed.mkv", settings);
    struct Case {
        const char* name;
        float from;
        float target;
        int fromFrame;
        int keyFrame;  // where the container seek lands
        int frame;     // the target's frame
    };
    // Key frames lie 12 frames apart and the container seek lands on the last one at or before the
    // target: frame 83 is reached from 72, frame 59 from 48. That leaves 11 frames on the way,
    // enough to outlast a budget.
    const Case cases[] = {
        {"far ahead", 1.0f, 8.3f, 10, 72, 83},
        {"rapid backward scrub", 10.0f, 5.9f, 100, 48, 59},
    };
    for (const Case& c : cases) {
        for (const bool windowTakes : {false, true}) {
            ASSERT_TRUE(LoadVideo(reference, path));
            clockTick = 0.0;
            SeekVideo(reference, c.from);
            ASSERT_TRUE(FinishSeek()) << c.name;
            ASSERT_EQ(ShownNumber(), c.fromFrame) << c.name;
            // Stands in for the window's upload. When windowTakes is false the flag stays set, as
            // with a window that has not drawn yet.
            const auto takeFrame = [&] {
                std::lock_guard<std::mutex> lock(reference.decoder->mutex);
                if (windowTakes) reference.decoder->frameDirty = false;
            };
            // The frame of the first seek is still marked as new. Unless it is taken here, it
            // would hold back the passed frames even in the run where the window keeps up.
            takeFrame();
            clockTick = 0.004;  // every budget runs out after a few frames
            SeekVideo(reference, c.target);
            std::vector<int> passed;
            // Each round notes the picture before taking it and before the next update can replace
            // it, so passed holds what the window would have seen, without the final frame.
            for (int call = 0; call < 1000 && reference.decoder->pendingSeek >= 0; ++call) {
                passed.push_back(ShownNumber());
                takeFrame();
                UpdateVideo(reference);
            }
            ASSERT_LT(reference.decoder->pendingSeek, 0.0f) << c.name;
            EXPECT_EQ(ShownNumber(), c.frame) << c.name << " window " << windowTakes;
            EXPECT_TRUE(reference.decoder->frameDirty) << c.name;
            // An empty list would mean that SeekVideo finished at once, and the checks below would
            // prove nothing.
            ASSERT_FALSE(passed.empty()) << c.name;
            int between = 0;
            for (const int shown : passed) {
                if (windowTakes) {
                    // The old picture may stay for a while, and then only frames from the key
                    // frame up to just before the target may show. Frames from elsewhere would
                    // make the picture jump about.
                    EXPECT_TRUE(shown == c.fromFrame || (shown >= c.keyFrame && shown < c.frame)) << c.name << " " << shown;
                } else {
                    EXPECT_EQ(shown, c.fromFrame) << c.name;
                }
                between += shown != c.fromFrame ? 1 : 0;
            }
            // Both directions matter: a window that keeps up must see at least one passed frame,
            // and one that does not must see none.
            EXPECT_EQ(between > 0, windowTakes) << c.name;
            UnloadVideo(reference);
        }
    }
}

TEST_F(VideoReferenceTest, TheSameFrameIsNotDecodedTwiceAndAStartOffsetMovesTheTarget) {
    TestVideoSettings settings;
    settings.frames = 50;
    const std::string path = Make("offset.mp4", settings);
    ASSERT_TRUE(LoadVideo(reference, path));
    reference.videoStartTime = 10.0f;
    // Timeline time less the start offset is the time in the video: 11.0 - 10.0 = 1.0 s, which is
    // frame 25 at 25 fps.
    SeekVideo(reference, 11.0f);
    ASSERT_TRUE(FinishSeek());
    EXPECT_EQ(ShownNumber(), 25);
    // lastFrameTime changes when a frame is decoded, so an exactly equal value after the next seek
    // shows that no decoding took place. 1.01 s * 25 = 25.25 falls on frame 25 again.
    const double lastDecoded = reference.decoder->lastFrameTime;
    SeekVideo(reference, 11.01f);  // the same frame at 25 fps
    EXPECT_EQ(reference.decoder->lastFrameTime, lastDecoded);
    EXPECT_LT(reference.decoder->pendingSeek, 0.0f);
    SeekVideo(reference, 9.0f);  // before the picture starts: its first frame
    ASSERT_TRUE(FinishSeek());
    EXPECT_EQ(ShownNumber(), 0);
    // UpdateVideo answers in timeline time, so the first frame is reported at the offset and not
    // at 0.
    EXPECT_FLOAT_EQ(UpdateVideo(reference), 10.0f);
}

TEST_F(VideoReferenceTest, PlaybackAdvancesFrameByFrameWithTheClockAndHoldsTheLastFrame) {
    TestVideoSettings settings;
    settings.fps = 25;
    settings.frames = 30;
    const std::string path = Make("play.avi", settings);
    ASSERT_TRUE(LoadVideo(reference, path));
    SeekVideo(reference, 0.0f);
    PlayVideo(reference);
    EXPECT_TRUE(reference.decoder->playing);
    for (int n = 1; n < 30; ++n) {
        // Each step is one frame long, so every update must show the next frame, neither repeating
        // nor skipping one.
        clockNow += 1.0 / 25;
        const float shown = UpdateVideo(reference);
        EXPECT_EQ(ShownNumber(), n);
        EXPECT_NEAR(shown, n / 25.0, 1e-3);
    }
    // A jump of the clock decodes up to 16 frames in one call; the end holds the last frame.
    clockNow += 1.0;
    // The last frame is already showing, so these calls find no further picture. They must stop
    // the playback and keep frame 29.
    UpdateVideo(reference);
    UpdateVideo(reference);
    EXPECT_EQ(ShownNumber(), 29);
    EXPECT_FALSE(reference.decoder->playing);

    // Paused, the clock moves on but the picture does not.
    SeekVideo(reference, 0.4f);
    // Playback starts again from frame 10 after having run to the end; 0.2 s at 25 fps is 5 frames
    // more, hence 15.
    ASSERT_TRUE(FinishSeek());
    PlayVideo(reference);
    clockNow += 0.2;
    UpdateVideo(reference);
    EXPECT_EQ(ShownNumber(), 15);
    PauseVideo(reference);
    // Half a second would be about 12 frames, up to frame 27 and short of the end, so a picture
    // that kept moving would be noticed.
    clockNow += 0.5;
    UpdateVideo(reference);
    EXPECT_EQ(ShownNumber(), 15);
}

TEST_F(VideoReferenceTest, FilesThatAreNotShowableVideosFailAndLeaveNothingOpen) {
    TestVideoSettings settings;
    settings.sound = SoundKind::Pcm;
    settings.picture = false;
    const std::string bytes = qvtest::ReadFileBytes(Make("sound.mkv", settings));
    // Makes sure that the 200 bytes used below are only a small part of the file.
    ASSERT_GT(bytes.size(), 2000u);
    struct Case {
        const char* name;
        std::string content;
    };
    // The names promise videos, so the content has to decide. "sound only.mkv" is a sound
    // container that merely lacks a picture. The WAV header gives its length of 44 because it
    // contains null bytes, and "data" is a literal of its own because its first two letters would
    // otherwise be read as part of the hex escape before it.
    const Case cases[] = {
        {"text.mp4", "this is not a video at all\n"},
        {"empty.mkv", ""},
        {"sound only.mkv", bytes},
        {"header only.mkv", bytes.substr(0, 200)},
        {"random.avi", std::string(4096, '\x5a')},
        {"a wav file.mkv", std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xbb\x00\x00"
                                        "\x00\x77\x01\x00\x02\x00\x10\x00" "data\x00\x00\x00\x00", 44)},
    };
    for (const Case& c : cases) {
        const std::string path = qvtest::PutFile(dir, c.name, c.content);
        // The same reference is used for each file, so a failed load must leave it fit for the
        // next one.
        EXPECT_FALSE(LoadVideo(reference, path)) << c.name;
        EXPECT_FALSE(reference.loaded) << c.name;
        EXPECT_EQ(reference.decoder, nullptr) << c.name;
    }
    EXPECT_FALSE(LoadVideo(reference, dir.File("missing.mp4")));
}

TEST_F(VideoReferenceTest, ATruncatedFileLoadsWhatItHasAndSeeksEndOnTheLastGoodFrame) {
    TestVideoSettings settings;
    settings.frames = 100;
    settings.width = 96;
    settings.height = 54;
    const std::string whole = Make("whole.avi", settings);
    const std::string bytes = qvtest::ReadFileBytes(whole);
    // The cut goes by bytes and not by frames, so it may fall inside a frame, and whatever the
    // file stores at its end is lost.
    const std::string cut = qvtest::PutFile(dir, "cut.avi", bytes.substr(0, bytes.size() / 2));
    if (!LoadVideo(reference, cut)) return;  // refused is as good as shown: nothing hangs
    // 3.9 s lies near the end of the 100 frames, well past the cut, so the seek has to end without
    // finding its target.
    SeekVideo(reference, 3.9f);
    ASSERT_TRUE(FinishSeek());
    const int shown = ShownNumber();
    // The bounds are loose because how many frames fit into half the bytes depends on the encoder.
    EXPECT_GE(shown, 20);
    EXPECT_LT(shown, 100);
    PlayVideo(reference);
    clockNow += 10.0;
    // The clock is far beyond the remaining frames, so running out of data must end the playback
    // within a few calls.
    for (int k = 0; k < 20 && reference.decoder->playing; ++k) UpdateVideo(reference);
    EXPECT_FALSE(reference.decoder->playing);
}

TEST_F(VideoReferenceTest, FramesTheDecoderRefusesRaiseTheDecodeFailureAndAWholeFileDoesNot) {
    TestVideoSettings settings;
    settings.frames = 50;
    settings.width = 64;
    settings.height = 48;
    settings.fps = 10;
    // Motion JPEG frames do not depend on each other, so each one can be spoiled without touching
    // the first.
    settings.codec = VideoCodecKind::Mjpeg;
    const std::string whole = Make("whole.avi", settings);
    ASSERT_TRUE(LoadVideo(reference, whole));
    SeekVideo(reference, 3.0f);
    ASSERT_TRUE(FinishSeek());
    PlayVideo(reference);
    // Playing past the end makes the decoder run dry, which must not be mistaken for frames it
    // refuses.
    clockNow += 10.0;
    for (int k = 0; k < 20 && reference.decoder->playing; ++k) UpdateVideo(reference);
    EXPECT_FALSE(reference.decodeFailed) << "the end of a whole file is no decode failure";
    UnloadVideo(reference);

    // Every picture after the first is blanked in place (each chunk keeps its size), so the file
    // opens and shows its first frame, and no later frame decodes.
    std::string bytes = qvtest::ReadFileBytes(whole);
    int blanked = 0;
    // In an AVI file "00dc" marks a picture chunk of the first stream, followed by a four-byte
    // size and then the data. The search goes on just after each mark.
    for (std::size_t at = bytes.find("00dc"); at != std::string::npos; at = bytes.find("00dc", at + 4)) {
        // FF D8 starts a JPEG picture, which tells real chunks from index entries with the same
        // mark. The length test comes first because compare throws when its start lies past the
        // end of the string.
        if (at + 10 > bytes.size() || bytes.compare(at + 8, 2, "\xFF\xD8") != 0) continue;  // index entries
        // The size is stored low byte first: 34 12 00 is 0x1234 = 4660 bytes. The casts keep bytes
        // above 7F from turning negative and filling the higher bits. Three bytes are enough for
        // pictures below 16 MiB.
        const std::size_t size = static_cast<unsigned char>(bytes[at + 4]) |
                                 static_cast<unsigned char>(bytes[at + 5]) << 8 |
                                 static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 6])) << 16;
        // The count goes up for the first picture too, but its data is spared. The smaller of the
        // two lengths keeps the fill inside the string if a size runs past the end.
        if (blanked++ > 0) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), std::min(size, bytes.size() - at - 8), '\0');
    }
    // Exactly one match per frame shows that no picture was missed and that no other bytes were
    // taken for one.
    ASSERT_EQ(blanked, 50);
    const std::string broken = qvtest::PutFile(dir, "broken.avi", bytes);
    ASSERT_TRUE(LoadVideo(reference, broken));
    EXPECT_FALSE(reference.decodeFailed);
    SeekVideo(reference, 3.0f);
    // The seek has to end even though no frame on the way to its target decodes; the failure is
    // told by the flag and not by a seek that hangs.
    ASSERT_TRUE(FinishSeek());
    EXPECT_TRUE(reference.decodeFailed);
    UnloadVideo(reference);
    EXPECT_FALSE(reference.decodeFailed) << "a new video starts without the flag";
}

TEST_F(VideoReferenceTest, PathsWithSpacesQuotesAndOtherBytesReachTheDecoderUnchanged) {
    TestVideoSettings settings;
    settings.frames = 5;
    const char* names[] = {"with space.mkv", "quote \"and\" 'single'.mkv", "caf\xc3\xa9 \xe6\x98\xa0\xe5\x83\x8f.mkv",
                           "http:looks like a url.mkv", "semi;colon|pipe.mkv"};
    for (const char* name : names) {
        // The video is written under a plain name and then renamed, so the odd names put only the
        // loading to the test. The rename takes the file away, so each round writes a new one.
        const std::string made = Make("plain.mkv", settings);
        const std::string path = dir.File(name);
        ASSERT_EQ(std::rename(made.c_str(), path.c_str()), 0) << name;
        EXPECT_TRUE(LoadVideo(reference, path)) << name;
        UnloadVideo(reference);
    }
    // A relative name that starts like a URL is still a file.
    const std::filesystem::path was = std::filesystem::current_path();
    // An absolute path starts with the directory, so only a relative name can begin with "http:".
    // The file itself was left there by the loop above.
    std::filesystem::current_path(dir.path());
    // The result is kept until the working directory is set back, because that directory belongs
    // to the whole process and other tests would run in it.
    const bool loaded = LoadVideo(reference, "http:looks like a url.mkv");
    std::filesystem::current_path(was);
    EXPECT_TRUE(loaded);
}

}  // namespace
