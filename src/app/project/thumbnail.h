#pragma once
// The project thumbnail: the finished frame scaled to 400 pixels wide.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kThumbnailWidth = 400;

// Height of the thumbnail of a width x height frame: max(1, height x 400 / width); 0 for an empty frame.
int ThumbnailHeight(int width, int height);

// Bilinear scale of RGBA rows (top row first, rowPitch bytes apart) to 400 x ThumbnailHeight, every
// alpha byte 255. Empty for an empty frame.
std::vector<uint8_t> ScaleThumbnailRGBA(const uint8_t* pixels, int width, int height, std::size_t rowPitch);
