// PNG through libpng's simplified interface, which also expands palette, grey and 16-bit images.
#include <png.h>

#include <cstdio>
#include <new>
#include <string>

#include "foundation/file_helpers.h"
#include "platform/image_decoders.h"
#include "platform/image_file.h"

bool DecodePngFileRGBA(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Only the header has been read here, so an oversized image is refused before its pixels are
    // allocated.
    if (!ImageSizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    // The read call above set format to what the file holds; replacing it asks libpng to convert.
    // PNG_IMAGE_SIZE depends on it, so it must come first: 100 x 50 gives 20000 bytes.
    image.format = PNG_FORMAT_RGBA;
    try {
        pixels.assign(PNG_IMAGE_SIZE(image), 0);
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return false;
    }
    // A row stride of 0 means rows without gaps. A finished read releases libpng's state itself,
    // so the success path has no free.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

bool SavePngRGBA(const std::string& path, const uint8_t* pixels, int width, int height) {
    // The caller's buffer must hold width * height * 4 bytes.
    if (!pixels || !ImageSizeAllowed(width, height)) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // Encoded in memory and written through a new file moved into place: a link planted at path is
    // replaced, never written through.
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call does the writing.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr) || size == 0) {
        png_image_free(&image);
        return false;
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The second call stores the number of bytes it really wrote in size.
    bytes.resize(size);
    return WriteFileAtomic(path, bytes);
}
