/*
 * Takes RIFF/WAVE files apart byte by byte, builds them from chunks, and decodes files through
 * libsndfile as a second opinion. WalkRiff fills the chunk list that Find and Order then query. An
 * unreadable file is told by valid or opened staying false, so callers check those first.
 */
#include "support/riff_walker.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"

namespace qvtest {

// With duplicate ids the first chunk wins. The pointer leads into chunks and lasts only while that
// vector is unchanged.
const RiffChunk* RiffFile::Find(const std::string& id) const {
    for (const RiffChunk& chunk : chunks) {
        if (chunk.id == id) return &chunk;
    }
    return nullptr;
}

std::vector<std::string> RiffFile::Order() const {
    std::vector<std::string> ids;
    for (const RiffChunk& chunk : chunks) ids.push_back(chunk.id);
    return ids;
}

uint32_t BodyLE32(const std::string& body, size_t offset) {
    uint32_t value = 0;
    // Starts at the highest byte: 10 02 00 00 (hex) gives 0x210, 528. at() throws when the number
    // would run past the end.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(body.at(offset + i));
    return value;
}

uint16_t BodyLE16(const std::string& body, size_t offset) {
    return static_cast<uint16_t>(static_cast<unsigned char>(body.at(offset)) |
                                 static_cast<unsigned char>(body.at(offset + 1)) << 8);
}

RiffFile WalkRiff(const std::string& path) {
    RiffFile file;
    const std::string bytes = ReadFileBytes(path);
    file.fileSize = bytes.size();
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return file;
    file.riffSize = BodyLE32(bytes, 4);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        RiffChunk chunk;
        chunk.id = bytes.substr(at, 4);
        chunk.size = BodyLE32(bytes, at + 4);
        chunk.offset = at;
        // A chunk that runs past the end stops the walk with valid still false, but the chunks
        // before it are kept.
        if (at + 8 + chunk.size > bytes.size()) return file;
        chunk.body = bytes.substr(at + 8, chunk.size);
        file.chunks.push_back(chunk);
        // The pad byte is skipped but counted in neither size nor body: a size of 5 advances by
        // 14.
        at += 8 + chunk.size + (chunk.size & 1u);
    }
    // One to seven stray bytes at the end, or a missing last pad byte, make this false. riffSize
    // takes no part.
    file.valid = at == bytes.size();
    return file;
}

ReadBack ReadWavFile(const std::string& path) {
    ReadBack back;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return back;
    back.opened = true;
    back.format = info.format;
    back.rate = info.samplerate;
    back.channels = info.channels;
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    // Sized by the frames actually read, which may be fewer than the header promises.
    back.samples.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(read)));
    for (sf_count_t i = 0; i < read; ++i) {
        for (int c = 0; c < info.channels; ++c) back.samples[c][i] = interleaved[i * info.channels + c];
    }
    return back;
}

std::string BuildRiff(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string body = "WAVE";
    auto le32 = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    for (const auto& [id, data] : chunks) {
        body += id + le32(static_cast<uint32_t>(data.size())) + data;
        // The pad byte counts in the RIFF size but not in the chunk's own: a single 3-byte chunk
        // gives 4 + 8 + 3 + 1 = 16.
        if (data.size() % 2) body += '\0';
    }
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

std::vector<std::string> SortedListing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Goes into subfolders and lists paths that begin with folder. An error ends the walk, and the
    // names found so far are returned.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qvtest
