// The picture read steps through whatever a video file holds and measures every frame it takes;
// a hostile file must neither crash the read nor write outside the frame table. The read is
// stopped after 40 frames, as a cancel would, to keep each input quick.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/trace/frame_features.h"
#include "picture/trace/picture_read.h"
#include "picture/video/frame_extraction.h"
#include "picture/video/video_reference.h"

namespace {

float StopAfterForty(float, void* context) {
    int& frames = *static_cast<int*>(context);
    return ++frames >= 40 ? -1.0f : 0.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("picture", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    VideoReference reference;
    if (LoadVideo(reference, path)) {
        TraceAnalysis analysis;
        int frames = 0;
        if (ResetTraceReader(analysis, reference.duration, 10.0f)) {
            const int delivered =
                ExtractVideoFrames(reference, 10.0f, 160, OnTraceFrame, &analysis, StopAfterForty, &frames);
            if (delivered > 40 || analysis.framesRead.load() > static_cast<int>(analysis.frames.size())) __builtin_trap();
        }
    }
    UnloadVideo(reference);
    return 0;
}
