/*
 * Round-trips images through the PNG writer and the loader, and feeds the loader files made
 * directly with libpng, libjpeg or by hand. Whatever the source format, a successful load yields
 * RGBA rows from the top, with alpha 255 where the file has none. A failed load returns false with
 * an empty buffer and zero sizes. The helpers build pixels and files with known content, so
 * results can be compared byte by byte, or within a small tolerance for JPEG.
 */
#include "platform/image_file.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/texture.h"
#include "support/temp_dir.h"

namespace {

// Red grows with x and green with y, blue is constant, and alpha alternates between 128 and 129,
// so swapped axes or channels, or lost alpha, change the bytes. With a width of 4 red runs 0, 85,
// 170, 255. Both sides must be at least 2, because the divisors are width - 1 and height - 1.
std::vector<uint8_t> Gradient(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            p[2] = 77;
            p[3] = static_cast<uint8_t>(128 + x % 2);
        }
    }
    return pixels;
}

// Writes a JPEG of a flat colour with libjpeg: 3 components (RGB), 1 (grey) or 4 (CMYK).
bool WriteFlatJpeg(const std::string& path, int width, int height, int components, const uint8_t* colour) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which already reports
    // through it. libjpeg's standard one ends the process on a fatal error, so no return codes are
    // checked below.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    // The component count and colour space must be set before jpeg_set_defaults, which derives the
    // file's own colour space from them.
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The colour is flat, so this one row serves for every scanline.
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * components);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < components; ++c) row[static_cast<std::size_t>(x) * components + c] = colour[c];
    }
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return true;
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// CRC covers type and data together. An empty IEND therefore has length 0 and takes 12 bytes in
// all.
void PutChunk(std::string& png, const char* type, const std::string& data) {
    auto putU32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    putU32(static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    putU32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

TEST(ImageFile, PngRoundTripKeepsEveryByte) {
    qvtest::TempDir dir;
    const std::vector<uint8_t> pixels = Gradient(37, 21);
    ASSERT_TRUE(SavePngRGBA(dir.File("g.png"), pixels.data(), 37, 21));
    std::vector<uint8_t> loaded;
    int width = 0, height = 0;
    ASSERT_TRUE(LoadImageFileRGBA(dir.File("g.png"), loaded, width, height));
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 21);
    EXPECT_EQ(loaded, pixels);
}

TEST(ImageFile, GreyAndPalettePngsLoadOpaque) {
    qvtest::TempDir dir;
    const uint8_t grey[6] = {0, 50, 100, 150, 200, 250};
    png_image image{};
    // libpng refuses a png_image whose version is not set. In the write calls below, a row stride
    // of 0 lets it work out the stride from the width.
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_GRAY;
    ASSERT_TRUE(png_image_write_to_file(&image, dir.File("grey.png").c_str(), 0, grey, 0, nullptr));

    const uint8_t colormap[6] = {255, 0, 0, 0, 0, 255};  // red, blue
    // Row by row the indices give red, blue, then blue, red.
    const uint8_t indices[4] = {0, 1, 1, 0};
    png_image palette{};
    palette.version = PNG_IMAGE_VERSION;
    palette.width = 2;
    palette.height = 2;
    palette.format = PNG_FORMAT_RGB_COLORMAP;
    palette.colormap_entries = 2;
    ASSERT_TRUE(png_image_write_to_file(&palette, dir.File("palette.png").c_str(), 0, indices, 0, colormap));

    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(LoadImageFileRGBA(dir.File("grey.png"), pixels, width, height));
    ASSERT_EQ(pixels.size(), 3u * 2 * 4);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pixels[i * 4 + 0], grey[i]);
        EXPECT_EQ(pixels[i * 4 + 1], grey[i]);
        EXPECT_EQ(pixels[i * 4 + 3], 255);
    }
    ASSERT_TRUE(LoadImageFileRGBA(dir.File("palette.png"), pixels, width, height));
    const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    EXPECT_EQ(pixels, expected);
}

TEST(ImageFile, ColourAndGreyJpegsLoadAsOpaqueRgba) {
    qvtest::TempDir dir;
    const uint8_t orange[3] = {240, 120, 20};
    const uint8_t grey[1] = {90};
    ASSERT_TRUE(WriteFlatJpeg(dir.File("c.jpg"), 40, 24, 3, orange));
    // 9 x 5 is no multiple of JPEG's 8-pixel blocks, so the decoder has to drop the padding at the
    // edges.
    ASSERT_TRUE(WriteFlatJpeg(dir.File("g.jpeg"), 9, 5, 1, grey));

    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(LoadImageFileRGBA(dir.File("c.jpg"), pixels, width, height));
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 24);
    ASSERT_EQ(pixels.size(), 40u * 24 * 4);
    // The pixel at row 12, column 20 starts at byte (12 * 40 + 20) * 4 = 2000. JPEG is lossy,
    // hence the tolerances; alpha is not stored in the file and must be exact.
    const uint8_t* centre = &pixels[(12 * 40 + 20) * 4];
    EXPECT_NEAR(centre[0], 240, 4);
    EXPECT_NEAR(centre[1], 120, 4);
    EXPECT_NEAR(centre[2], 20, 4);
    EXPECT_EQ(centre[3], 255);

    ASSERT_TRUE(LoadImageFileRGBA(dir.File("g.jpeg"), pixels, width, height));
    EXPECT_EQ(width, 9);
    EXPECT_NEAR(pixels[0], 90, 2);
    // Grey is copied to the colour channels, so they match exactly even though the value itself
    // may be slightly off.
    EXPECT_EQ(pixels[0], pixels[1]);
    EXPECT_EQ(pixels[3], 255);
}

TEST(ImageFile, ImagesThatCannotBeDecodedOrConvertedGiveNothing) {
    qvtest::TempDir dir;
    const uint8_t cmyk[4] = {10, 20, 30, 40};
    // An intact JPEG, refused only because its four CMYK components are not converted to RGBA.
    ASSERT_TRUE(WriteFlatJpeg(dir.File("cmyk.jpg"), 8, 8, 4, cmyk));

    const std::vector<uint8_t> pixels = Gradient(16, 16);
    ASSERT_TRUE(SavePngRGBA(dir.File("whole.png"), pixels.data(), 16, 16));
    const std::string whole = qvtest::ReadFileBytes(dir.File("whole.png"));
    // Half the file keeps the signature and header, so the failure comes only once the pixel data
    // runs out.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("cut.png"), whole.substr(0, whole.size() / 2)));

    // A valid header announcing an image far beyond the limits, with no pixel data behind it.
    std::string huge = "\x89PNG\r\n\x1A\n";
    std::string header;
    // 100000 x 100000 pixels at 4 bytes each would need 40 billion bytes, so the loader has to
    // refuse on the announced size and not try to allocate it.
    for (uint32_t v : {100000u, 100000u}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
    // The explicit length 5 is needed because the literal contains zero bytes, where a plain C
    // string would end.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    // PutChunk writes correct checksums, so the header cannot be rejected as corrupt.
    PutChunk(huge, "IHDR", header);
    PutChunk(huge, "IEND", "");
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("huge.png"), huge));

    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("text.png"), "not an image at all"));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("tiny.jpg"), "\xFF\xD8\xFF"));
    std::string cutJpeg = qvtest::ReadFileBytes(dir.File("cmyk.jpg"));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("cut.jpg"), cutJpeg.substr(0, 20)));

    for (const char* name : {"cmyk.jpg", "cut.png", "huge.png", "text.png", "tiny.jpg", "cut.jpg", "missing.png"}) {
        // Non-empty starting values prove that a failed load clears all its outputs and does not
        // just leave them alone.
        std::vector<uint8_t> loaded = {1, 2, 3};
        int width = 5, height = 5;
        EXPECT_FALSE(LoadImageFileRGBA(dir.File(name), loaded, width, height)) << name;
        EXPECT_TRUE(loaded.empty()) << name;
        EXPECT_EQ(width, 0) << name;
        EXPECT_EQ(height, 0) << name;
    }
}

// Three separate causes: a folder that does not exist, null pixels and a zero width.
TEST(ImageFile, PngWriteFailuresReportFalse) {
    qvtest::TempDir dir;
    const std::vector<uint8_t> pixels = Gradient(4, 4);
    EXPECT_FALSE(SavePngRGBA(dir.File("no/such/folder/a.png"), pixels.data(), 4, 4));
    EXPECT_FALSE(SavePngRGBA(dir.File("a.png"), nullptr, 4, 4));
    EXPECT_FALSE(SavePngRGBA(dir.File("b.png"), pixels.data(), 0, 4));
}

// The longer side decides: 300 x 200 goes 300, 150, 75, 37, 18, 9, 4, 2, 1, which is 9 levels, and
// 1024 x 1 still has 11. A zero or negative side gives 0 levels.
TEST(ImageFile, MipChainRunsDownToOnePixel) {
    struct Case {
        int width, height, levels;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{300, 200, 9}, Case{2, 2, 2}, Case{1024, 1, 11}, Case{3, 1000, 10},
                          Case{0, 5, 0}, Case{5, -1, 0}}) {
        EXPECT_EQ(MipLevelCount(c.width, c.height), c.levels) << c.width << "x" << c.height;
    }
}

}  // namespace
