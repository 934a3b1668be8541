// Reference videos are opened, sought, played and have their sound extracted from whatever the
// file holds; the decoder's own limits keep a hostile file from hanging a seek or playback.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/video/video_reference.h"

namespace {

double fuzzClock = 0;
double FuzzClock() { return fuzzClock += 0.001; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("video", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    SetVideoClock(FuzzClock);
    VideoReference reference;
    if (LoadVideo(reference, path)) {
        if (reference.width < 1 || reference.width > 1280 || reference.height < 1 || reference.height > 1280 ||
            reference.decoder->rgba.size() != RgbaFrameBytes(reference.width, reference.height)) {
            __builtin_trap();
        }
        for (float t : {reference.duration * 0.7f, 0.1f, reference.duration + 1.0f}) {
            SeekVideo(reference, t);
            for (int k = 0; k < 50 && reference.decoder->pendingSeek >= 0; ++k) UpdateVideo(reference);
        }
        PlayVideo(reference);
        for (int k = 0; k < 10; ++k) UpdateVideo(reference);
    }
    UnloadVideo(reference);
    return 0;
}
