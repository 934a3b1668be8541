// Reading the picture of small generated videos into the trace: which frames are sampled and at
// what size, what moving squares, pans, cuts and fades measure, cancelling, broken frames, and a
// read that has to share the playback decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "picture/trace/frame_features.h"
#include "picture/trace/picture_read.h"
#include "picture/video/frame_extraction.h"
#include "picture/video/video_decoder.h"
#include "picture/video/video_reference.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace {

using qvtest::TestVideoSettings;
using qvtest::VideoCodecKind;

// Small videos are drawn by the painters below, written to a temporary directory and loaded, then
// ExtractVideoFrames samples them through RecordFrame, which keeps a copy of what arrives and
// passes it on to the trace reader. The checks then compare the recorded indices, times and images
// with the rows of the TraceAnalysis. Before a read ResetTraceReader has to set up the table, with
// the same rate as the extraction, or rows and samples would not line up. The fixture replaces the
// video clock by readClockNow, so playback time moves when a test moves it. The last test also
// runs a read on a second thread against playback on the first.
double readClockNow = 500.0;
double ReadTestClock() { return readClockNow; }

// What a read delivered, beside the rows it analysed.
struct Delivered {
    // May stay null, in which case RecordFrame records the frame without passing it to the trace
    // reader.
    TraceAnalysis* analysis = nullptr;
    std::vector<int> indices;
    std::vector<float> times;
    std::vector<std::vector<uint8_t>> images;
    int width = 0;
    int height = 0;
    int cancelAtIndex = -1;  // the frame whose arrival requests a cancel
    std::atomic<bool>* cancel = nullptr;
};

// The context is the Delivered of the running read. Recording comes before analysing and
// cancelling, so a frame that requests a cancel is still counted and still gets its row.
void RecordFrame(int index, float time, const uint8_t* rgba, int width, int height, void* context) {
    auto& d = *static_cast<Delivered*>(context);
    d.indices.push_back(index);
    d.times.push_back(time);
    // Copies the whole image, four bytes a pixel without gaps between rows, so that it can be
    // compared after the read has finished.
    d.images.emplace_back(rgba, rgba + static_cast<size_t>(width) * height * 4);
    d.width = width;
    d.height = height;
    if (d.analysis) OnTraceFrame(index, time, rgba, width, height, d.analysis);
    // With cancelAtIndex at -1 this does not fire, since sample indices start at 0.
    if (index == d.cancelAtIndex && d.cancel) d.cancel->store(true);
}

// Rounds before clamping, so 254.6 becomes 255 and -3 becomes 0. The bounds are long because
// std::lround returns long and std::clamp needs one type.
uint8_t Clamp255(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// A picture wider than any frame: smooth, not periodic over a frame's width, brighter in the middle
// rows. x and y in pixels of a 320x180 frame.
double Texture(double x, double y) {
    // The amplitudes add up to 122, so the value stays between 6 and 250 and Clamp255 cuts nothing
    // off. A clipped texture would have flat areas in which a shift leaves no trace.
    return 128 + 55 * std::sin(0.07 * x) + 35 * std::sin(0.023 * x + 1) + 20 * std::sin(0.19 * x + 2) +
           12 * std::sin(0.05 * y);
}

void Paint(uint8_t* p, double r, double g, double b) {
    p[0] = Clamp255(r);
    p[1] = Clamp255(g);
    p[2] = Clamp255(b);
    p[3] = 255;
}

// The picture moves `speed` pixels right per frame (left when negative).
std::function<void(int, int, int, uint8_t*)> Pan(int speed) {
    // Captures the speed by value, because the returned painter runs long after Pan has returned.
    return [speed](int n, int w, int h, uint8_t* rgba) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Subtracting speed * n samples the texture further left in later frames, which
                // shows as movement to the right. In frame 10 at speed 4, pixel 40 shows what
                // pixel 0 showed in frame 0.
                const double v = Texture(x - speed * n + 400, y);
                Paint(rgba + (static_cast<size_t>(y) * w + x) * 4, v, v, v);
            }
        }
    };
}

// Still vertical stripes of uneven greys, with a white 40x40 square moving 4 pixels right per frame
// through the upper half.
void MovingSquare(int n, int w, int h, uint8_t* rgba) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The left edge is at 20 + 4n, so over 30 frames it goes from 20 to 136 and the square
            // never leaves a 320-pixel frame.
            const bool square = y >= 20 && y < 60 && x >= 20 + 4 * n && x < 60 + 4 * n;
            // Integer division gives stripes 8 pixels wide: x = 0 to 7 is 60, x = 8 to 15 is 133,
            // x = 16 to 23 is 66. The greys end at 199, so the white square stands out from each
            // of them.
            const double v = square ? 255 : 60 + (x / 8 * 73) % 140;
            Paint(rgba + (static_cast<size_t>(y) * w + x) * 4, v, v, v);
        }
    }
}

// A warm picture for 20 frames, then a cold, different one.
void HardCut(int n, int w, int h, uint8_t* rgba) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
            // With two frames to a sample, frame 20 is the first one of row 10, so the cut falls
            // exactly between rows 9 and 10.
            if (n < 20) {
                const double v = Texture(x, y);
                Paint(p, v, 0.6 * v, 0.3 * v);
            } else {
                // Swapping x and y turns the texture on its side, so the cut changes the structure
                // of the picture as well as its colours.
                const double v = Texture(y * 1.7, x * 0.5);
                Paint(p, 0.3 * v, 0.7 * v, v);
            }
        }
    }
}

// The textured picture darkening evenly to black at frame 18.
void FadeToBlack(int n, int w, int h, uint8_t* rgba) {
    // Dividing by 18.0 keeps the fraction: frame 9 is at half level. The maximum holds the frames
    // after 18 at black instead of letting the level turn negative.
    const double level = std::max(0.0, 1.0 - n / 18.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double v = Texture(x, y) * level;
            Paint(rgba + (static_cast<size_t>(y) * w + x) * 4, v, v, v);
        }
    }
}

// A drawn 320x180 video at 20 frames a second: two frames per sample at rate 10.
TestVideoSettings Drawn(std::function<void(int, int, int, uint8_t*)> draw, int frames) {
    TestVideoSettings settings;
    settings.width = 320;
    settings.height = 180;
    settings.fps = 20;
    settings.frames = frames;
    settings.draw = std::move(draw);
    return settings;
}

// Sums the brightness of each column over all rows, without dividing by the height, so a white
// column of a 90-row image gives about 90. Both profiles passed to EstimateProfileShift come from
// here and so share that scale.
std::vector<float> ColumnProfile(const std::vector<uint8_t>& rgba, int w, int h) {
    std::vector<float> columns(static_cast<size_t>(w), 0.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            columns[x] += (0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]) / 255.0f;
        }
    }
    return columns;
}

// Zeroes the payload of the video chunks `first`..`last` of an AVI file, as a damaged copy would.
bool BreakAviFrames(const std::string& path, int first, int last) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string movi = "movi";
    auto at = std::search(bytes.begin(), bytes.end(), movi.begin(), movi.end());
    if (at == bytes.end()) return false;
    // Steps over the four letters of the list type, to the header of the first chunk in the list.
    size_t pos = static_cast<size_t>(at - bytes.begin()) + 4;
    int chunk = 0;
    while (pos + 8 <= bytes.size()) {
        const std::string id(bytes.data() + pos, 4);
        // The index follows the frame data, so there are no more frames to find from here on.
        if (id == "idx1") break;
        uint32_t size = 0;
        // The size is stored little-endian and is copied as it stands, which expects a
        // little-endian machine. Copying also avoids reading an integer from an unaligned address.
        std::memcpy(&size, bytes.data() + pos + 4, 4);
        if (id == "00dc") {
            // Counts video chunks from 0 with both ends included, and leaves alone a chunk whose
            // stated size runs past the end of the file. The header keeps its size, so the frames
            // behind a zeroed one stay where the index says.
            if (chunk >= first && chunk <= last && pos + 8 + size <= bytes.size()) {
                std::fill(bytes.begin() + static_cast<long>(pos) + 8, bytes.begin() + static_cast<long>(pos + 8 + size), 0);
            }
            ++chunk;
        }
        // RIFF chunks are padded to an even length, and the padding is not part of the size: a
        // payload of 101 bytes takes 8 + 101 + 1 = 110 bytes.
        pos += 8 + size + (size & 1);
    }
    // Reading to the end has set the stream's end-of-file state, and the seek and write below
    // would fail until it is cleared.
    file.clear();
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also fails when the file has too few frames: breaking 5 to 9 needs at least ten video
    // chunks.
    return chunk > last && static_cast<bool>(file);
}

class PictureReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A test may have moved the clock, so each one starts again from the same value.
        readClockNow = 500.0;
        SetVideoClock(ReadTestClock);
    }
    void TearDown() override {
        // Several tests have already unloaded the video by now, so UnloadVideo gets called on an
        // empty reference here. It runs while the test clock is still installed.
        UnloadVideo(reference);
        SetVideoClock(nullptr);
    }

    void Load(const std::string& name, const TestVideoSettings& settings) {
        path = dir.File(name);
        std::string error;
        ASSERT_TRUE(qvtest::WriteTestVideo(path, settings, &error)) << name << ": " << error;
        ASSERT_TRUE(LoadVideo(reference, path)) << name;
    }

    // Reads the loaded video into `analysis` at rate 10 and width 160.
    int Read(Delivered& d, float rate = 10.0f, int width = 160) {
        d.analysis = &analysis;
        // A rate of zero or less still gets a table, sized for rate 10, so that a test can look at
        // the rows such a read leaves behind.
        EXPECT_TRUE(ResetTraceReader(analysis, reference.duration, rate > 0 ? rate : 10.0f));
        return ExtractVideoFrames(reference, rate, width, RecordFrame, &d, nullptr, nullptr);
    }

    // The rows that a read delivered, from the second on (the first has nothing to compare with).
    std::vector<TraceFrame> MovingRows(int delivered) {
        // Needs at least one delivered row. Rows behind the delivered ones are left out, as the
        // table may be longer than the read.
        return {analysis.frames.begin() + 1, analysis.frames.begin() + delivered};
    }

    qvtest::TempDir dir;
    std::string path;
    VideoReference reference;
    // Shared by the reads of one test: resetting it for a new read drops the rows of the one
    // before.
    TraceAnalysis analysis;
};

TEST_F(PictureReadTest, RowsAndTimesFollowTheRateAndImagesTheWidth) {
    struct Case {
        const char* name;
        int width, height, fps, frames;
        float rate;
        int targetWidth;
        int calls;
        int imageWidth, imageHeight;
        // In these cases the table has two rows more than there are samples: 10.05 s at rate 10
        // gives 100 calls and 102 rows.
        size_t tableRows;
    };
    const Case cases[] = {
        {"10.05 s at rate 10", 160, 90, 20, 201, 10, 160, 100, 160, 90, 102},
        {"a rate below 1 steps once a second", 160, 90, 20, 201, 0.5f, 160, 10, 160, 90, 12},
        {"1280x720 comes down to 160x90", 1280, 720, 10, 10, 10, 160, 10, 160, 90, 12},
        {"a 120-pixel-wide video keeps its size", 120, 68, 10, 10, 10, 160, 10, 120, 68, 12},
        {"no target width keeps the size", 96, 54, 10, 10, 10, 0, 10, 96, 54, 12},
    };
    for (const Case& c : cases) {
        TestVideoSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.fps = c.fps;
        settings.frames = c.frames;
        Load(std::string(c.name) + ".mp4", settings);
        Delivered d;
        d.analysis = &analysis;
        // A rate below 1 is raised to 1 here just as the extraction treats it, so that both step
        // by one second.
        ResetTraceReader(analysis, reference.duration, std::max(1.0f, c.rate));
        EXPECT_EQ(analysis.frames.size(), c.tableRows) << c.name;
        EXPECT_EQ(ExtractVideoFrames(reference, c.rate, c.targetWidth, RecordFrame, &d, nullptr, nullptr), c.calls)
            << c.name;
        // Stops the test on a wrong count, because the loop below indexes by the expected number
        // of calls.
        ASSERT_EQ(d.indices.size(), static_cast<size_t>(c.calls)) << c.name;
        EXPECT_EQ(d.width, c.imageWidth) << c.name;
        EXPECT_EQ(d.height, c.imageHeight) << c.name;
        const float step = 1.0f / std::max(1.0f, c.rate);
        // Sample 3 at rate 10 is at 0.3 s, which is frame 6 of a 20 fps video. At rate 0.5 it is
        // at 3 s, frame 60. Times are compared exactly, as they come from the same float product.
        for (int k = 0; k < c.calls; ++k) {
            EXPECT_EQ(d.indices[k], k) << c.name;
            EXPECT_EQ(d.times[k], static_cast<float>(k) * step) << c.name;
            EXPECT_EQ(analysis.frames[k].time, d.times[k]) << c.name;
            // The frame on show at the sample's time.
            EXPECT_EQ(qvtest::ReadFrameNumber(d.images[k], d.width, d.height), std::lround(d.times[k] * c.fps))
                << c.name << " sample " << k;
        }
        EXPECT_EQ(analysis.framesRead.load(), c.calls) << c.name;
        UnloadVideo(reference);
    }
}

TEST_F(PictureReadTest, NothingIsReadWithoutAVideoARateOrAReasonableLength) {
    struct Case {
        const char* name;
        std::function<void(VideoReference&)> spoil;
        float rate;
        bool frameCallback;
    };
    // 30 hours at rate 10 would be 1,080,000 samples. For 3e38 seconds the product with the rate
    // no longer fits a float, so the length has to be refused before it is turned into a count.
    const Case cases[] = {
        {"no video loaded", [](VideoReference& r) { UnloadVideo(r); }, 10, true},
        {"a rate of 0", [](VideoReference&) {}, 0, true},
        {"a negative rate", [](VideoReference&) {}, -2, true},
        {"a rate that is not a number", [](VideoReference&) {}, NAN, true},
        {"no frame callback", [](VideoReference&) {}, 10, false},
        {"a damaged length of 30 hours", [](VideoReference& r) { r.duration = 30 * 3600.0f; }, 10, true},
        {"a length beyond any count", [](VideoReference& r) { r.duration = 3e38f; }, 10, true},
    };
    TestVideoSettings settings;
    settings.frames = 10;
    for (const Case& c : cases) {
        Load("short.mkv", settings);
        // The video is loaded whole first and spoiled afterwards, so that the one thing named in
        // the case is what stops the read.
        c.spoil(reference);
        Delivered d;
        float progressCalls = 0;
        auto count = [](float, void* context) {
            *static_cast<float*>(context) += 1;
            return 0.0f;
        };
        EXPECT_EQ(ExtractVideoFrames(reference, c.rate, 160, c.frameCallback ? RecordFrame : nullptr, &d, count,
                                     &progressCalls),
                  0)
            << c.name;
        EXPECT_TRUE(d.indices.empty()) << c.name;
        // For the case without a frame callback the empty index list proves nothing, so the return
        // value and this count carry the check.
        EXPECT_EQ(progressCalls, 0) << c.name;
        UnloadVideo(reference);
    }
}

TEST_F(PictureReadTest, APanGivesACameraShiftOfItsDirectionAndSize) {
    // 4 pixels a frame at 320 wide and 20 frames a second: 4 columns of the 160-wide image per sample.
    struct Case {
        int speed;
        int shift;  // the profile shift: the picture moving right gives a negative one
    };
    // About 183.6 for a 160x90 image. A cameraMotion of 1 corresponds to 0.08 of it, about 14.7
    // columns, so the expected shift of 4 columns is a cameraMotion near 0.27.
    const double diagonal = std::sqrt(160.0 * 160.0 + 90.0 * 90.0);
    for (const Case& c : {Case{4, -4}, Case{-4, 4}}) {
        Load("pan.mkv", Drawn(Pan(c.speed), 30));
        Delivered d;
        const int delivered = Read(d);
        ASSERT_EQ(delivered, 15);
        for (int k = 1; k < delivered; ++k) {
            // The current image comes first and the previous one second, which decides the sign.
            // Swapping them would turn the expected shifts around.
            const int shift = EstimateProfileShift(ColumnProfile(d.images[k], 160, 90),
                                                   ColumnProfile(d.images[k - 1], 160, 90), 16);
            EXPECT_NEAR(shift, c.shift, 1) << "speed " << c.speed << " row " << k;
            const TraceFrame& row = analysis.frames[k];
            EXPECT_NEAR(row.cameraMotion * 0.08 * diagonal, std::abs(c.shift), 1.0) << "row " << k;
            EXPECT_LT(row.motion, 0.5f * row.rawMotion) << "row " << k;  // compensation takes most of it away
        }
        UnloadVideo(reference);
    }
}

TEST_F(PictureReadTest, AMovingSquareGivesLocalMotionWhereItIs) {
    Load("square.mkv", Drawn(MovingSquare, 30));
    Delivered d;
    const int delivered = Read(d);
    ASSERT_EQ(delivered, 15);
    for (const TraceFrame& row : MovingRows(delivered)) {
        EXPECT_EQ(row.cameraMotion, 0.0f) << row.time;  // the still stripes hold the profiles in place
        EXPECT_GT(row.motion, 0.001f) << row.time;  // a small square: little of the picture
        EXPECT_GT(row.foregroundMass, 0.5f) << row.time;
        EXPECT_LT(row.panY, -0.1f) << row.time;  // the upper half
        EXPECT_GT(row.localMotionPeak, 2 * row.motion) << row.time;
    }
    // The square crosses from the left towards the middle.
    EXPECT_LT(analysis.frames[1].panX, -0.5f);
    // Counted from -1 at the left edge to 1 at the right, the square's centre goes from -0.7 in
    // row 1 (pixel 48) to -0.05 in row 14 (pixel 152), so a gain of 0.4 leaves room for error.
    EXPECT_GT(analysis.frames[delivered - 1].panX, analysis.frames[1].panX + 0.4f);
}

TEST_F(PictureReadTest, TheCutHasTheLargestHistogramChangeAndAFadeDarkensEveryRow) {
    Load("cut.mkv", Drawn(HardCut, 40));
    Delivered cut;
    const int cutRows = Read(cut);
    ASSERT_EQ(cutRows, 20);
    // Looks at delivered rows alone, as the table goes on behind them.
    const auto largest = std::max_element(analysis.frames.begin(), analysis.frames.begin() + cutRows,
                                          [](const TraceFrame& a, const TraceFrame& b) { return a.histogramDiff < b.histogramDiff; });
    EXPECT_EQ(largest - analysis.frames.begin(), 10);  // frame 20, at 1.0 s
    EXPECT_GT(largest->histogramDiff, 0.3f);
    EXPECT_LT(analysis.frames[10].colorTemp, 0.0f);  // cold after the cut
    EXPECT_GT(analysis.frames[9].colorTemp, 0.0f);   // warm before
    UnloadVideo(reference);

    // 21 frames last 1.05 s, which gives ten samples. The last of them shows frame 18, the first
    // black one.
    Load("fade.mkv", Drawn(FadeToBlack, 21));
    Delivered fade;
    const int fadeRows = Read(fade);
    ASSERT_EQ(fadeRows, 10);
    EXPECT_GT(analysis.frames[0].brightness, 0.4f);
    for (int k = 1; k < fadeRows; ++k) {
        // Two frames take 2/18 of the starting level away, about 0.05 for a picture of medium
        // brightness, well over the 0.02 asked for.
        EXPECT_LT(analysis.frames[k].brightness, analysis.frames[k - 1].brightness - 0.02f) << k;
        EXPECT_LT(analysis.frames[k].brightnessDelta, -0.02f) << k;
    }
    EXPECT_LT(analysis.frames[fadeRows - 1].brightness, 0.01f);  // frame 18 is black
}

TEST_F(PictureReadTest, ACancelStopsTheReadBeforeTheNextFrame) {
    TestVideoSettings settings;
    settings.fps = 10;
    settings.frames = 20;
    Load("cancel.mkv", settings);
    struct Case {
        const char* name;
        bool cancelBefore;
        int cancelAtIndex;
        int calls;
    };
    const Case cases[] = {
        {"a cancel during frame 3", false, 3, 4},
        {"a cancel before the read", true, -1, 1},
        {"no cancel", false, -1, 20},
    };
    for (const Case& c : cases) {
        // Starts at a value that no read reports, so an untouched progress cannot pass for a
        // result.
        std::atomic<float> progress{-1.0f};
        std::atomic<bool> cancel{c.cancelBefore};
        TraceReadProgress read{&progress, &cancel};
        Delivered d;
        d.analysis = &analysis;
        d.cancel = &cancel;
        d.cancelAtIndex = c.cancelAtIndex;
        ASSERT_TRUE(ResetTraceReader(analysis, reference.duration, 10));
        // The flag takes effect after a frame has been delivered: a cancel set beforehand still
        // lets frame 0 through, and one set during frame 3 leaves the four frames 0 to 3, with
        // progress at 4 / 20.
        EXPECT_EQ(ExtractVideoFrames(reference, 10, 160, RecordFrame, &d, OnTraceProgress, &read), c.calls) << c.name;
        EXPECT_EQ(d.indices.size(), static_cast<size_t>(c.calls)) << c.name;
        EXPECT_EQ(analysis.framesRead.load(), c.calls) << c.name;
        EXPECT_FLOAT_EQ(progress.load(), c.calls / 20.0f) << c.name;
        for (size_t k = c.calls; k < analysis.frames.size(); ++k) {
            EXPECT_EQ(analysis.frames[k].time, 0.0f) << c.name;
            EXPECT_EQ(analysis.frames[k].brightness, 0.0f) << c.name;
        }
    }
    // Without a context the progress passes through.
    EXPECT_EQ(OnTraceProgress(0.25f, nullptr), 0.25f);
}

TEST_F(PictureReadTest, FramesThatDoNotDecodeLeaveZeroRows) {
    TestVideoSettings settings;
    // Motion JPEG codes each frame on its own, so damaged frames do not spoil the ones after them.
    settings.codec = VideoCodecKind::Mjpeg;
    settings.fps = 10;
    settings.frames = 20;
    path = dir.File("broken.avi");
    std::string error;
    ASSERT_TRUE(qvtest::WriteTestVideo(path, settings, &error)) << error;
    // Has to happen between writing and loading, which is why Load is not used here. At 10 fps and
    // rate 10, chunk n is also sample n.
    ASSERT_TRUE(BreakAviFrames(path, 5, 9));
    ASSERT_TRUE(LoadVideo(reference, path));
    Delivered d;
    Read(d);
    // An index is the sample's place in time and not a running count, so the numbers jump from 4
    // to 10 and row 10 still stands for 1.0 s.
    const std::vector<int> expected = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(d.indices, expected);
    for (size_t i = 0; i < d.indices.size(); ++i) {
        EXPECT_EQ(qvtest::ReadFrameNumber(d.images[i], d.width, d.height), d.indices[i]);
    }
    for (int k = 5; k <= 9; ++k) {
        EXPECT_EQ(analysis.frames[k].time, 0.0f) << k;
        EXPECT_EQ(analysis.frames[k].brightness, 0.0f) << k;
    }
    EXPECT_FLOAT_EQ(analysis.frames[10].time, 1.0f);
}

TEST_F(PictureReadTest, AReadSharingThePlaybackDecoderTakesTheSameFramesAndLeavesItWhereItWas) {
    TestVideoSettings settings;
    settings.fps = 20;
    settings.frames = 60;
    Load("shared.mkv", settings);
    // Takes the decoder's mutex, since its image buffer is shared with whatever else uses the
    // decoder.
    auto shownNumber = [this] {
        std::lock_guard<std::mutex> lock(reference.decoder->mutex);
        return qvtest::ReadFrameNumber(reference.decoder->rgba, reference.width, reference.height);
    };
    SeekVideo(reference, 2.0f);
    // A seek is finished over several UpdateVideo calls. The limit keeps a seek that never ends
    // from hanging the test.
    for (int call = 0; call < 1000 && reference.decoder->pendingSeek >= 0; ++call) UpdateVideo(reference);
    ASSERT_EQ(shownNumber(), 40);

    // A private decoder: the playback decoder is not touched.
    const double lastDecoded = reference.decoder->lastFrameTime;
    testing::internal::CaptureStdout();
    // A table of its own, so that the rows of the private read are still there to compare with
    // those of the shared one.
    TraceAnalysis own;
    Delivered privately;
    privately.analysis = &own;
    ResetTraceReader(own, reference.duration, 10);
    ASSERT_EQ(ExtractVideoFrames(reference, 10, 160, RecordFrame, &privately, nullptr, nullptr), 30);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("[Video] extract"), std::string::npos);
    EXPECT_EQ(reference.decoder->lastFrameTime, lastDecoded);

    // Without its file no private decoder opens: the read shares the playing decoder.
    std::filesystem::remove(path);
    // Playing makes UpdateVideo compete for the decoder while the worker reads.
    PlayVideo(reference);
    Delivered shared;
    shared.analysis = &analysis;
    ResetTraceReader(analysis, reference.duration, 10);
    testing::internal::CaptureStdout();
    std::atomic<bool> reading{true};
    int sharedCalls = 0;
    std::thread worker([&] {
        sharedCalls = ExtractVideoFrames(reference, 10, 160, RecordFrame, &shared, nullptr, nullptr);
        reading.store(false);
    });
    while (reading.load()) UpdateVideo(reference);  // the clock stands: playback takes the mutex, decodes nothing
    // Joining comes before the results are looked at: it makes the worker's writes to sharedCalls
    // and shared visible here.
    worker.join();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[Video] extract: private decoder unavailable, sharing playback decoder\n"),
              std::string::npos);
    ASSERT_EQ(sharedCalls, 30);
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(qvtest::ReadFrameNumber(shared.images[k], 160, 90), 2 * k) << k;
        // Byte for byte the same image, whichever decoder produced it.
        EXPECT_EQ(shared.images[k], privately.images[k]) << k;
        EXPECT_EQ(analysis.frames[k].rawMotion, own.frames[k].rawMotion) << k;
    }

    // The playback decoder stands after the shown frame again: playing on shows the next frames.
    EXPECT_FLOAT_EQ(reference.currentFrameTime, 2.0f);
    {
        std::lock_guard<std::mutex> lock(reference.decoder->mutex);
        double next = 0;
        // Frame 40 is on show, so the next one decoded has to be frame 41 at 2.05 s. Any other
        // time would mean that the read left the decoder elsewhere.
        ASSERT_TRUE(DecodeNextFrameFFmpeg(*reference.decoder, &next));
        EXPECT_NEAR(next, 2.05, 1e-3);
    }
    // Playback is now due at 2.1 s, which is frame 42. Frame 41 has been taken by the direct
    // decode above.
    readClockNow += 0.1;
    UpdateVideo(reference);
    EXPECT_EQ(shownNumber(), 42);
}

}  // namespace
