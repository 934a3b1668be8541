// Image files (logo, UI images) are decoded from whatever the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_file.h"

// Loads each input by path from an in-memory file and traps if a successful load gives a pixel
// buffer of the wrong size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("image", 0);
    // The descriptor is reused across inputs, so truncating first drops the tail of a longer
    // earlier one.
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    // RGBA takes 4 bytes a pixel, so 3 x 2 needs exactly 24.
    if (LoadImageFileRGBA(path, pixels, width, height) &&
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        __builtin_trap();
    }
    return 0;
}
