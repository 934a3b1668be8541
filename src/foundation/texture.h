#pragma once
// Texture handles as the core sees them: the name of an OpenGL texture, 0 for none. The UI hands it
// to Dear ImGui as its texture id. Window-free, so records of the core can hold textures.

#include <cstdint>

using TextureId = std::uintptr_t;

// Mip levels of a full chain down to 1 x 1 for an image of the given size; 0 for an empty size.
int MipLevelCount(int width, int height);
