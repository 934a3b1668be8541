/*
 * Checks how a video frame becomes a thumbnail 400 pixels wide. One function works out the height
 * from the frame's shape, and the other scales RGBA pixels to that size, reading rows by their
 * pitch. The tests build small frames with known colours and compare single output bytes.
 */
#include "app/project/thumbnail.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Thumbnail, HeightFollowsTheFrameShape) {
    struct Case {
        int width, height, expected;
    };
    // The height is 400 * height / width: 1920 x 1080 gives 225. For 160400 x 400 that is 0.9975,
    // yet a real frame still gets one row; a zero side gives 0.
    for (const Case& c : {Case{1920, 1080, 225}, Case{400, 1, 1}, Case{4000, 200, 20}, Case{401 * 400, 400, 1},
                          Case{1280, 720, 225}, Case{100, 100, 400}, Case{0, 10, 0}, Case{10, 0, 0}}) {
        EXPECT_EQ(ThumbnailHeight(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST(Thumbnail, HalvingAveragesNeighboursAndMakesAlphaOpaque) {
    // 800 x 2 columns alternating 0 and 255 in red: each output pixel blends two of them equally.
    const int width = 800, height = 2;
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = x % 2 ? 255 : 0;
            p[1] = 60;
            p[2] = 200;
            // An alpha other than 255, so that copying it through would show.
            p[3] = 7;
        }
    }
    const std::vector<uint8_t> thumb = ScaleThumbnailRGBA(frame.data(), width, height, width * 4);
    ASSERT_EQ(thumb.size(), 400u * 1 * 4);
    for (int j = 0; j < 400; ++j) {
        // The mean of 0 and 255 is 127.5, which must round up; cutting it off would give 127.
        EXPECT_EQ(thumb[j * 4 + 0], 128) << j;
        EXPECT_EQ(thumb[j * 4 + 1], 60);
        EXPECT_EQ(thumb[j * 4 + 2], 200);
        EXPECT_EQ(thumb[j * 4 + 3], 255);
    }
}

TEST(Thumbnail, KeepsTopAndBottomAndHonoursTheRowPitch) {
    // 200 x 100 frame, top half red and bottom half blue, rows padded to 1000 bytes.
    const int width = 200, height = 100;
    const std::size_t pitch = 1000;
    // Each row has 800 picture bytes and 200 of padding, which keep the 99.
    std::vector<uint8_t> frame(pitch * height, 99);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame[y * pitch + static_cast<std::size_t>(x) * 4];
            p[0] = y < 50 ? 255 : 0;
            p[1] = 0;
            p[2] = y < 50 ? 0 : 255;
            p[3] = 255;
        }
    }
    const std::vector<uint8_t> thumb = ScaleThumbnailRGBA(frame.data(), width, height, pitch);
    ASSERT_EQ(thumb.size(), 400u * 200 * 4);
    const uint8_t* top = &thumb[(10 * 400 + 200) * 4];
    // The last column lies next to the padding, where reading too far would show.
    const uint8_t* bottom = &thumb[(190 * 400 + 399) * 4];
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[2], 255);
    EXPECT_EQ(bottom[1], 0);  // padding bytes never reach the picture
}

TEST(Thumbnail, EmptyFrameGivesNothing) {
    const uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_TRUE(ScaleThumbnailRGBA(pixel, 0, 1, 4).empty());
    EXPECT_TRUE(ScaleThumbnailRGBA(nullptr, 1, 1, 4).empty());
    // A single pixel is enlarged to the full 400 x 400.
    EXPECT_EQ(ScaleThumbnailRGBA(pixel, 1, 1, 4).size(), 400u * 400 * 4);
}

}  // namespace
