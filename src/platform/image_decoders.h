#pragma once
// The decoders behind LoadImageFileRGBA, one per format.

#include <cstdint>
#include <string>
#include <vector>

bool DecodePngFileRGBA(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height);
bool DecodeJpegFileRGBA(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height);
