// Arbitrary bytes as a WAV file handed to the finishing steps of the Broadcast WAV writers (the
// header rewrite, the iXML append and the bext patch): none may crash or hang; a rewrite that
// succeeds leaves a RIFF/WAVE file whose RIFF size covers it; one that fails, and every refusal of
// the append or the patch, leaves the bytes exactly as they were.

#include <sndfile.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "export/wav/bext_provenance.h"
#include "export/wav/ixml_chunk.h"
#include "export/wav/wav_header_rewrite.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("wav_finishing", (condition), __LINE__)

const std::string& WavPath() {
    static const std::string path = MakeFuzzScratchPath("wav", "Fuzz.wav");
    return path;
}

std::string ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t RiffSize(const std::string& bytes) {
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(bytes[4 + i]);
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = WavPath();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!PutFile(path, bytes)) return 0;

    if (RewriteWavHeader(path, 0x3F)) {
        const std::string rewritten = ReadBack(path);
        Check(rewritten.size() >= 12 && rewritten.compare(0, 4, "RIFF") == 0);
        Check(RiffSize(rewritten) == rewritten.size() - 8);
    } else {
        Check(ReadBack(path) == bytes);
    }

    const std::string before = ReadBack(path);
    SF_BROADCAST_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.version = 1;
    if (!FinishBextChunk(path, info)) Check(ReadBack(path) == before);
    const std::string patched = ReadBack(path);
    if (!AppendIXMLChunk(path, "<BWFXML/>", 9)) Check(ReadBack(path) == patched);
    return 0;
}
