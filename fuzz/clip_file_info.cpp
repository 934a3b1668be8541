// Arbitrary bytes as a Clip's audio file, read for the Clip file panel: the header, the Broadcast
// WAV description, the iXML fields and the name's UCS words must never crash or hang. A reading is
// valid only with frames, a rate and channels.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/edit/clip_file_info.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("clip_file_info", (condition), __LINE__)

const std::string& AudioPath() {
    static const std::string path = MakeFuzzScratchPath("clipinfo", "AIRBlow_fuzz.wav");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = AudioPath();
    if (!PutFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const ClipFileInfo info = ReadClipFileInfo(path);
    if (info.valid) {
        Check(info.duration > 0 && info.sampleRate > 0 && info.channels > 0);
        Check(!ClipFormatLine(info).empty());
    } else {
        Check(info.description.empty() && info.keywords.empty());
    }
    return 0;
}
