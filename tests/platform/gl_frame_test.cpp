// Textures and frame captures on a real OpenGL context; needs the test display.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/project/thumbnail.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "platform/gl_window_gui.h"
#include "platform/image_file.h"
#include "platform/textures_gui.h"
#include "support/display_lock.h"
#include "support/required_services.h"
#include "support/temp_dir.h"
#include "ui/window/frame_capture.h"

namespace {

// Four bytes per pixel, opaque, with no padding between rows. The cast comes first so that the
// whole product is computed in size_t and not in int.
std::vector<uint8_t> Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    return pixels;
}

// Asks the driver for the width of one mip level. A level that was never defined reports 0, which
// is how the tests find the end of a chain; a result of -1 means the query wrote nothing.
int LevelWidth(TextureId texture, int level) {
    GLint width = -1;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
    return width;
}

// Gives each test its own window and GL context. gtest runs TearDown even when SetUp stops at a
// failed ASSERT, so the release calls can also meet a half-built setup.
class GlFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
        InitAppState(gApp);
        // The order matters: the window needs the window system, and the context needs the window.
        ASSERT_TRUE(InitWindowSystem());
        ASSERT_TRUE(CreateMainWindow(640, 360));
        ASSERT_TRUE(CreateDeviceGL());
        // The drawable size is in pixels and can differ from the 640 x 360 asked for, so the tests
        // compute with width_ and height_.
        SDL_GL_GetDrawableSize(mainWindow, &width_, &height_);
    }
    void TearDown() override {
        // The backdrop texture goes first, while its context still exists; the window goes last.
        ReleaseBackdrop();
        CleanupDeviceGL();
        ReleaseMainWindow();
    }

    // The back buffer: blue below, red in the top half.
    void DrawRedOverBlue() {
        glViewport(0, 0, width_, height_);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // glClear respects the scissor box, and GL counts rows from the bottom, so a box starting
        // at height_ / 2 covers the upper half. At a height of 360 that is rows 180 to 359; an odd
        // height gives red the extra row.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, height_ / 2, width_, height_ - height_ / 2);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    int width_ = 0;
    int height_ = 0;
    qvtest::TempDir dir_;
};

// The chain must reach one pixel: 300 halves to 150 at level 1 and to 1 at level 8 (300 >> 8), so
// level 9 does not exist. A 1 x 1 image has level 0 alone.
TEST_F(GlFrameTest, TexturesCarryTheirWholeMipChain) {
    const std::vector<uint8_t> big = Flat(300, 200, 10, 20, 30);
    const TextureId texture = CreateTextureRGBA(big.data(), 300, 200);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(LevelWidth(texture, 0), 300);
    EXPECT_EQ(LevelWidth(texture, 1), 150);
    EXPECT_EQ(LevelWidth(texture, 8), 1);
    EXPECT_EQ(LevelWidth(texture, 9), 0);

    const std::vector<uint8_t> one = Flat(1, 1, 1, 2, 3);
    const TextureId single = CreateTextureRGBA(one.data(), 1, 1);
    ASSERT_NE(single, 0u);
    EXPECT_EQ(LevelWidth(single, 0), 1);
    EXPECT_EQ(LevelWidth(single, 1), 0);

    // Null pixels or a zero side give 0, the id that stands for no texture.
    EXPECT_EQ(CreateTextureRGBA(nullptr, 4, 4), 0u);
    EXPECT_EQ(CreateTextureRGBA(one.data(), 0, 1), 0u);

    ReleaseUiTexture(texture);
    ReleaseUiTexture(single);
    // Id 0 has to be accepted here too, so callers can release the result of a failed creation.
    ReleaseUiTexture(0);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(texture)));
}

TEST_F(GlFrameTest, UiTexturesLoadFromFilesWithOrWithoutSizeOutputs) {
    const std::vector<uint8_t> pixels = Flat(30, 20, 200, 100, 0);
    ASSERT_TRUE(SavePngRGBA(dir_.File("logo.png"), pixels.data(), 30, 20));
    float width = 0, height = 0;
    const TextureId withSize = LoadUiTextureFromFile(dir_.File("logo.png").c_str(), &width, &height);
    ASSERT_NE(withSize, 0u);
    EXPECT_EQ(width, 30.0f);
    EXPECT_EQ(height, 20.0f);
    const TextureId withoutSize = LoadUiTextureFromFile(dir_.File("logo.png").c_str(), nullptr, nullptr);
    EXPECT_NE(withoutSize, 0u);

    // The -1 is a marker: a failed load must leave the caller's width as it was.
    width = height = -1;
    EXPECT_EQ(LoadUiTextureFromFile(dir_.File("missing.png").c_str(), &width, &height), 0u);
    EXPECT_EQ(width, -1.0f);
    EXPECT_EQ(LoadUiTextureFromFile(nullptr, nullptr, nullptr), 0u);

    // Without a current context nothing is made.
    SDL_GL_MakeCurrent(mainWindow, nullptr);
    EXPECT_EQ(LoadUiTextureFromFile(dir_.File("logo.png").c_str(), nullptr, nullptr), 0u);
    // The context has to be current again before the releases, because GL deletes textures in the
    // current context.
    SDL_GL_MakeCurrent(mainWindow, glContext);
    ReleaseUiTexture(withSize);
    ReleaseUiTexture(withoutSize);
}

// The pending path is the request itself: WriteProjectThumbnail takes it from gApp and clears it
// whether or not the write succeeds.
TEST_F(GlFrameTest, ThumbnailIsTheFrameAt400PixelsWideTopUp) {
    DrawRedOverBlue();
    gApp.pendingThumbnailPath = dir_.File("p.thumb.png");
    WriteProjectThumbnail();
    EXPECT_TRUE(gApp.pendingThumbnailPath.empty());

    std::vector<uint8_t> thumb;
    int width = 0, height = 0;
    ASSERT_TRUE(LoadImageFileRGBA(dir_.File("p.thumb.png"), thumb, width, height));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, ThumbnailHeight(width_, height_));
    // Samples the third row from the top and the third from the bottom, in the middle column, well
    // away from the border where red meets blue and scaling may mix them. The top sample starts at
    // byte (2 * 400 + 200) * 4 = 4000.
    const uint8_t* top = &thumb[(2 * 400 + 200) * 4];
    const uint8_t* bottom = &thumb[((height - 3) * 400 + 200) * 4];
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[2], 255);
    EXPECT_EQ(bottom[3], 255);

    // A path that cannot be written is dropped, not retried.
    gApp.pendingThumbnailPath = dir_.File("no/folder/p.thumb.png");
    WriteProjectThumbnail();
    EXPECT_TRUE(gApp.pendingThumbnailPath.empty());
}

TEST_F(GlFrameTest, BackdropIsACopyOfTheFrameTopRowFirst) {
    DrawRedOverBlue();
    // The flag asks for a copy, and SnapshotBackBuffer clears it once it has run.
    gApp.busyTask.backdropPending = true;
    SnapshotBackBuffer();
    EXPECT_FALSE(gApp.busyTask.backdropPending);
    ASSERT_NE(gApp.busyTask.backdrop, 0u);

    // Sized for the full drawable, so the readback below relies on the backdrop having exactly
    // these dimensions.
    std::vector<uint8_t> copy(static_cast<std::size_t>(width_) * height_ * 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gApp.busyTask.backdrop));
    // RGBA rows are always a multiple of 4 bytes long, so this alignment adds no padding and the
    // data fits the buffer exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, copy.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(copy[0], 255);                                     // first row: the top, red
    EXPECT_EQ(copy[copy.size() - 4 + 2], 255);                   // last row: the bottom, blue

    // Same size again: the texture is reused.
    const TextureId first = gApp.busyTask.backdrop;
    gApp.busyTask.backdropPending = true;
    SnapshotBackBuffer();
    EXPECT_EQ(gApp.busyTask.backdrop, first);
    ReleaseBackdrop();
    EXPECT_EQ(gApp.busyTask.backdrop, 0u);
}

}  // namespace
