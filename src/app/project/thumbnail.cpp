/*
 * Shrinks or enlarges an RGBA frame to a fixed-width thumbnail by blending four source pixels for
 * each output pixel. ThumbnailHeight sets the output size and SourceTap picks the two neighbours
 * and the blend fraction on each axis.
 */
#include "app/project/thumbnail.h"

#include <algorithm>

namespace {

struct Tap {
    int low;
    int high;
    float fraction;
};

// Source position of output index i when size source pixels are spread over count outputs.
Tap SourceTap(int i, int count, int size) {
    // The half-pixel terms align pixel centres: 1920 pixels over 400 outputs put output 0 at 0.5 x
    // 4.8 - 0.5 = 1.9, so low 1, high 2, fraction 0.9. When enlarging, the first position can be
    // negative; the clamps then give pixel 0 with fraction 0.
    const float position = (static_cast<float>(i) + 0.5f) * static_cast<float>(size) / static_cast<float>(count) - 0.5f;
    const int low = std::clamp(static_cast<int>(position), 0, size - 1);
    return Tap{low, std::min(size - 1, low + 1), std::max(0.0f, position - static_cast<float>(low))};
}

}  // namespace

int ThumbnailHeight(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Multiplied in 64 bits before dividing; 1920 x 1080 gives 225.
    const int64_t scaled = static_cast<int64_t>(height) * kThumbnailWidth / width;
    return static_cast<int>(std::max<int64_t>(1, scaled));
}

std::vector<uint8_t> ScaleThumbnailRGBA(const uint8_t* pixels, int width, int height, std::size_t rowPitch) {
    const int outHeight = ThumbnailHeight(width, height);
    if (outHeight == 0 || !pixels) return {};
    std::vector<uint8_t> out(static_cast<std::size_t>(kThumbnailWidth) * outHeight * 4);
    for (int i = 0; i < outHeight; ++i) {
        const Tap y = SourceTap(i, outHeight, height);
        const uint8_t* row0 = pixels + static_cast<std::size_t>(y.low) * rowPitch;
        const uint8_t* row1 = pixels + static_cast<std::size_t>(y.high) * rowPitch;
        for (int j = 0; j < kThumbnailWidth; ++j) {
            const Tap x = SourceTap(j, kThumbnailWidth, width);
            const float w00 = (1 - x.fraction) * (1 - y.fraction);
            const float w01 = x.fraction * (1 - y.fraction);
            const float w10 = (1 - x.fraction) * y.fraction;
            const float w11 = x.fraction * y.fraction;
            uint8_t* dst = &out[(static_cast<std::size_t>(i) * kThumbnailWidth + j) * 4];
            for (int c = 0; c < 3; ++c) {
                const float value = row0[x.low * 4 + c] * w00 + row0[x.high * 4 + c] * w01 +
                                    row1[x.low * 4 + c] * w10 + row1[x.high * 4 + c] * w11;
                // Adding 0.5 rounds to nearest, and the cap keeps 255.5 within a byte.
                dst[c] = static_cast<uint8_t>(std::min(255.0f, value + 0.5f));
            }
            dst[3] = 255;
        }
    }
    return out;
}
