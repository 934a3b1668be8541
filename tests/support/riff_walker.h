#pragma once
// A small RIFF/WAVE chunk walker of the export tests, independent of libsndfile and of the code
// under test, and the read-back of written files through libsndfile.

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct RiffChunk {
    std::string id;
    uint32_t size = 0;   // as the size field says
    std::string body;    // `size` bytes
    uint64_t offset = 0; // of the chunk header
};

struct RiffFile {
    bool valid = false;      // "RIFF" ... "WAVE" and every chunk inside the file
    uint32_t riffSize = 0;
    uint64_t fileSize = 0;
    std::vector<RiffChunk> chunks;

    const RiffChunk* Find(const std::string& id) const;
    std::vector<std::string> Order() const;
};

// Walks the file's chunks (bodies padded to even sizes).
RiffFile WalkRiff(const std::string& path);

// A little-endian number from a chunk body.
uint32_t BodyLE32(const std::string& body, size_t offset);
uint16_t BodyLE16(const std::string& body, size_t offset);

struct ReadBack {
    bool opened = false;
    int format = 0;
    int rate = 0;
    int channels = 0;
    std::vector<std::vector<float>> samples;  // planar
};

// The whole file through libsndfile.
ReadBack ReadWavFile(const std::string& path);

// Bytes of a RIFF/WAVE file built from chunks: each chunk's size field is its body's length; an odd
// body gets a pad byte.
std::string BuildRiff(const std::vector<std::pair<std::string, std::string>>& chunks);

// The names in a folder, sorted.
std::vector<std::string> SortedListing(const std::string& folder);

}  // namespace qvtest
