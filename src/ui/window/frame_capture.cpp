// Takes the finished frame out of the OpenGL back buffer, either into a texture that stays on the
// graphics card or into memory for a PNG. SnapshotBackBuffer blits into a texture that
// PrepareBackdrop keeps between calls and publishes its name in gApp.busyTask;
// WriteProjectThumbnail goes through ReadBackBufferRGBA instead. Both need the window's context
// current and the buffers not yet swapped. The macro has to precede the OpenGL headers, which
// declare the framebuffer functions only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include "ui/window/frame_capture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <string>
#include <utility>

#include "app/project/thumbnail.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "platform/gl_window_gui.h"
#include "platform/image_file.h"

namespace {

// Zero means not created yet. The size below describes the texture only while its name is not
// zero.
GLuint backdropTexture = 0;
GLuint backdropFramebuffer = 0;
int backdropWidth = 0;
int backdropHeight = 0;

bool DrawableSize(int& width, int& height) {
    width = height = 0;
    if (!mainWindow) return false;
    SDL_GL_GetDrawableSize(mainWindow, &width, &height);
    return width > 0 && height > 0;
}

bool PrepareBackdrop(int width, int height) {
    if (!backdropFramebuffer) glGenFramebuffers(1, &backdropFramebuffer);
    if (backdropTexture && backdropWidth == width && backdropHeight == height) return true;
    if (backdropTexture) glDeleteTextures(1, &backdropTexture);
    glGenTextures(1, &backdropTexture);
    glBindTexture(GL_TEXTURE_2D, backdropTexture);
    // The default minifying filter expects mipmaps; without this line the texture, which has a
    // single level, would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backdropFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backdropTexture, 0);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Forgetting the texture here makes the next call build a new one; otherwise the size test
    // above could accept the unusable one.
    if (!complete) {
        glDeleteTextures(1, &backdropTexture);
        backdropTexture = 0;
        return false;
    }
    backdropWidth = width;
    backdropHeight = height;
    return true;
}

}  // namespace

bool ReadBackBufferRGBA(std::vector<uint8_t>& pixels, int& width, int& height) {
    if (!DrawableSize(width, height)) return false;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    pixels.assign(stride * height, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows of 4-byte pixels are always a multiple of 4 long, so this alignment adds no padding and
    // each row takes exactly stride bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL reads bottom row first.
    std::vector<uint8_t> row(stride);
    // Rows are swapped from the outside inwards. With a height of 5, rows 0 and 4 and rows 1 and 3
    // change places and row 2 stays.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), &pixels[top * stride], stride);
        std::memcpy(&pixels[top * stride], &pixels[bottom * stride], stride);
        std::memcpy(&pixels[bottom * stride], row.data(), stride);
    }
    return true;
}

void SnapshotBackBuffer() {
    int width = 0, height = 0;
    if (!DrawableSize(width, height) || !PrepareBackdrop(width, height)) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backdropFramebuffer);
    // Flipped, so the texture's first row is the top of the window like every other UI image.
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binds the window again for both reading and drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gApp.busyTask.backdrop = static_cast<TextureId>(backdropTexture);
    gApp.busyTask.backdropPending = false;
}

void WriteProjectThumbnail() {
    // The path is emptied before anything can fail, since RenderFrame calls this in every frame
    // that finds it set.
    const std::string path = std::exchange(gApp.pendingThumbnailPath, std::string());
    std::vector<uint8_t> frame;
    int width = 0, height = 0;
    if (!ReadBackBufferRGBA(frame, width, height)) return;
    const std::vector<uint8_t> thumbnail = ScaleThumbnailRGBA(frame.data(), width, height, static_cast<std::size_t>(width) * 4);
    if (thumbnail.empty()) return;
    SavePngRGBA(path, thumbnail.data(), kThumbnailWidth, ThumbnailHeight(width, height));
}

void ReleaseBackdrop() {
    if (backdropTexture) glDeleteTextures(1, &backdropTexture);
    if (backdropFramebuffer) glDeleteFramebuffers(1, &backdropFramebuffer);
    backdropTexture = backdropFramebuffer = 0;
    backdropWidth = backdropHeight = 0;
    // The published name must go too, or the overlay would refer to a deleted texture.
    gApp.busyTask.backdrop = 0;
}
