// JPEG through libjpeg-turbo, decoding straight to RGBA. The library reports errors by longjmp, so
// nothing in DecodeJpegFileRGBA that owns resources is created between setjmp and the last call.
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

#include "platform/image_decoders.h"
#include "platform/image_file.h"

namespace {

// base must stay the first member: libjpeg hands back a pointer to it, and OnJpegError casts that
// to the whole struct.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so control goes back to the setjmp in
// DecodeJpeg.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

void IgnoreJpegMessage(j_common_ptr) {}

bool DecodeJpeg(std::FILE* file, std::vector<uint8_t>& pixels, int& width, int& height) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.output_message = IgnoreJpegMessage;
    // Set before jpeg_create_decompress, since that call can already report an error. The vector
    // and the file belong to the callers, so the jump skips no destructor.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Judged from the header alone, before the buffer is allocated.
    if (!ImageSizeAllowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;  // grey and colour alike; CMYK cannot convert and fails
    jpeg_start_decompress(&info);
    // A 100 x 50 image has a stride of 400 bytes and a buffer of 20000.
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
    try {
        pixels.assign(stride * info.output_height, 0);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The library advances output_scanline itself, so it serves as loop counter and row index: at
    // stride 400, row 3 starts at byte 1200.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool DecodeJpegFileRGBA(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const bool ok = DecodeJpeg(file, pixels, width, height);
    std::fclose(file);
    return ok;
}
