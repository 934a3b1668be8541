// Converting decoded frames into RGBA buffers: the converter writes whole groups of pixels, so a
// row narrower than its group runs on past the pixels; the buffer's tail must take all of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "picture/video/video_decoder.h"
#include "picture/video/video_reference.h"

namespace {

struct FrameHolder {
    AVFrame* frame = av_frame_alloc();
    ~FrameHolder() { av_frame_free(&frame); }
};

// A planar frame of the given format with a gradient in every plane.
bool MakeFrame(AVFrame* frame, AVPixelFormat format, int width, int height) {
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane]; ++plane) {
        const int rows = plane == 0 ? height : (format == AV_PIX_FMT_YUV420P ? (height + 1) / 2 : height);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < frame->linesize[plane]; ++x) {
                frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(x * 7 + y * 3 + plane * 50);
            }
        }
    }
    return true;
}

TEST(FrameScalingTest, ConversionStaysInsideTheFrameBuffer) {
    struct Case {
        AVPixelFormat format;
        int fromWidth, fromHeight, toWidth, toHeight;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 160, 90, 120, 68},   // the reference size of a small video
        {AV_PIX_FMT_YUV420P, 120, 68, 120, 68},   // unscaled
        {AV_PIX_FMT_YUV420P, 64, 48, 1, 1},
        {AV_PIX_FMT_YUV420P, 64, 48, 7, 5},
        {AV_PIX_FMT_YUV420P, 320, 240, 122, 91},
        {AV_PIX_FMT_YUV420P, 1920, 1080, 1278, 719},
        {AV_PIX_FMT_YUV422P, 100, 60, 100, 60},
        {AV_PIX_FMT_YUV444P, 100, 60, 99, 61},
        {AV_PIX_FMT_RGB24, 50, 30, 33, 17},
    };
    constexpr std::size_t kGuard = 4096;
    constexpr uint8_t kPattern = 0xA5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromWidth << "x" << c.fromHeight << " format " << c.format << " to "
                                        << c.toWidth << "x" << c.toHeight);
        FrameHolder source;
        ASSERT_TRUE(MakeFrame(source.frame, c.format, c.fromWidth, c.fromHeight));
        const std::size_t frameBytes = RgbaFrameBytes(c.toWidth, c.toHeight);
        std::vector<uint8_t> rgba(frameBytes + kGuard, kPattern);
        SwsContext* scaler = nullptr;
        ASSERT_TRUE(ScaleFrameToRgba(source.frame, scaler, c.toWidth, c.toHeight, rgba));
        // A second conversion reuses the converter.
        ASSERT_TRUE(ScaleFrameToRgba(source.frame, scaler, c.toWidth, c.toHeight, rgba));
        sws_freeContext(scaler);
        std::size_t touched = 0;
        for (std::size_t i = frameBytes; i < rgba.size(); ++i) touched += rgba[i] != kPattern;
        EXPECT_EQ(touched, 0u) << "bytes written past the frame buffer";
        // The rows were converted: each starts with an opaque pixel.
        for (int y = 0; y < c.toHeight; ++y) {
            ASSERT_EQ(rgba[static_cast<std::size_t>(y) * c.toWidth * 4 + 3], 255) << "row " << y;
        }
    }
}

TEST(FrameScalingTest, RefusesWhatItCannotConvert) {
    FrameHolder source;
    ASSERT_TRUE(MakeFrame(source.frame, AV_PIX_FMT_YUV420P, 32, 32));
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> small(RgbaFrameBytes(16, 16) - 1, 0);
    EXPECT_FALSE(ScaleFrameToRgba(source.frame, scaler, 16, 16, small));
    std::vector<uint8_t> rgba(RgbaFrameBytes(16, 16), 0);
    EXPECT_FALSE(ScaleFrameToRgba(nullptr, scaler, 16, 16, rgba));
    EXPECT_FALSE(ScaleFrameToRgba(source.frame, scaler, 0, 16, rgba));
    EXPECT_TRUE(ScaleFrameToRgba(source.frame, scaler, 16, 16, rgba));
    sws_freeContext(scaler);
}

}  // namespace
