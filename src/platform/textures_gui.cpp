// Turns RGBA pixels in memory into OpenGL textures on the current context: mipmapped UI images
// that are created once, and a single-level frame texture that is rewritten in place. Loading from
// a file decodes to pixels and then takes the same creation path. Both uploads clear old GL
// errors, save the 2D binding, upload, check for errors and restore the binding, so the caller's
// bound texture survives. The macro must come before glext.h, which otherwise leaves out
// prototypes such as glGenerateMipmap.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/textures_gui.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <vector>

#include "platform/image_file.h"

namespace {

// Filtering of the bound texture, clamped at its edges; tightly packed rows for the next upload.
void SetTextureSampling(GLint minFilter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // RGBA rows are width * 4 bytes, so an alignment of 4 adds no padding: 3 pixels take 12 bytes.
    // Row length 0 means "use the width"; a value left by another upload would skew the rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace

TextureId CreateTextureRGBA(const uint8_t* pixels, int width, int height) {
    if (!pixels || !ImageSizeAllowed(width, height) || !SDL_GL_GetCurrentContext()) return 0;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) return 0;
    // GL errors stay set until read, so old ones are drained here; otherwise the check after the
    // upload would blame this texture for them.
    while (glGetError() != GL_NO_ERROR) {
    }

    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    SetTextureSampling(GL_LINEAR_MIPMAP_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The UI draws images smaller than they are; the mip chain keeps them sharp.
    glGenerateMipmap(GL_TEXTURE_2D);
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (failed) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return static_cast<TextureId>(texture);
}

TextureId LoadUiTextureFromFile(const char* path, float* width, float* height) {
    if (!path || !SDL_GL_GetCurrentContext()) return 0;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!LoadImageFileRGBA(path, pixels, w, h)) return 0;
    // The outputs are written only after the upload succeeds, so on failure the caller's values
    // stay untouched.
    const TextureId texture = CreateTextureRGBA(pixels.data(), w, h);
    if (texture) {
        if (width) *width = static_cast<float>(w);
        if (height) *height = static_cast<float>(h);
    }
    return texture;
}

void ReleaseUiTexture(TextureId texture) {
    if (!texture || !SDL_GL_GetCurrentContext()) return;
    const GLuint name = static_cast<GLuint>(texture);
    glDeleteTextures(1, &name);
}

TextureId UploadVideoFrameTexture(TextureId texture, const uint8_t* rgba, int width, int height) {
    if (!rgba || width < 1 || height < 1 || !SDL_GL_GetCurrentContext()) return 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint name = static_cast<GLuint>(texture);
    // Remembers whether this call owns the name: only a texture made here is deleted on failure,
    // while the caller's stays valid and is returned.
    const bool made = name == 0;
    if (made) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // One level: a new frame replaces it many times a second, and the picture is shown near its size.
        SetTextureSampling(GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    } else {
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // This writes into existing storage and cannot enlarge it: a 1280 x 720 frame for a 640 x
        // 360 texture raises a GL error and leaves the old picture.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (failed) {
        if (made) glDeleteTextures(1, &name);
        return made ? 0 : texture;
    }
    return static_cast<TextureId>(name);
}
