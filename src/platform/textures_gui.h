#pragma once
// Textures for the UI: OpenGL textures with a full mip chain made from RGBA pixels, and the two
// texture hooks. Only on the UI thread, with the main window's context current.

#include <cstdint>

#include "foundation/texture.h"

// A texture of width x height RGBA pixels (rows top to bottom) with mipmaps; 0 on failure.
TextureId CreateTextureRGBA(const uint8_t* pixels, int width, int height);

// The loadUiTexture hook: an image file as a texture, its size written into the non-null outputs;
// 0 when there is no GL context yet (the file is then not read) or the image cannot be loaded.
TextureId LoadUiTextureFromFile(const char* path, float* width, float* height);

// The releaseUiTexture hook: deletes the texture unless it is 0.
void ReleaseUiTexture(TextureId texture);

// The uploadVideoFrame hook: a frame of width x height RGBA pixels into `texture` (which has that
// size) with glTexSubImage2D, or into a new single-level RGBA8 texture when it is 0. Returns the
// texture; 0 when a new one cannot be made.
TextureId UploadVideoFrameTexture(TextureId texture, const uint8_t* rgba, int width, int height);
