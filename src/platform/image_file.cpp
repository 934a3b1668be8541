/*
 * Picks the PNG or JPEG decoder from a file's first bytes, whatever its extension, and holds the
 * size check the decoders share.
 */
#include "platform/image_file.h"

#include <cstring>
#include <fstream>

#include "platform/image_decoders.h"

bool ImageSizeAllowed(int64_t width, int64_t height) {
    // The sides are bounded first, so the product cannot overflow. 16384 x 4096 is exactly the
    // pixel limit and passes.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

bool LoadImageFileRGBA(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height) {
    pixels.clear();
    width = height = 0;
    unsigned char head[8] = {};
    {
        std::ifstream in(path, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(head), sizeof(head))) return false;
    }
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok = false;
    if (std::memcmp(head, kPng, sizeof(kPng)) == 0) {
        ok = DecodePngFileRGBA(path, pixels, width, height);
    } else if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        ok = DecodeJpegFileRGBA(path, pixels, width, height);
    }
    // A decoder can fail after it has filled part of the buffer.
    if (!ok) {
        pixels.clear();
        width = height = 0;
    }
    return ok;
}
