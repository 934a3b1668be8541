#pragma once
// Image files as RGBA pixels: rows top to bottom with no gap, bytes red, green, blue, alpha.
// PNG and JPEG are read; PNG is written.

#include <cstdint>
#include <string>
#include <vector>

// Images larger than this are refused rather than allocated.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = 64 * 1024 * 1024;

// True when both sides are positive and within the limits above.
bool ImageSizeAllowed(int64_t width, int64_t height);

// Decodes a PNG or JPEG file (told apart by their signatures) to RGBA; grey and palette images get
// alpha 255. False, with pixels emptied, when the file cannot be read, decoded or converted.
bool LoadImageFileRGBA(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height);

// Writes RGBA pixels as an 8-bit PNG file, creating or replacing it; false on any failure.
bool SavePngRGBA(const std::string& path, const uint8_t* pixels, int width, int height);
