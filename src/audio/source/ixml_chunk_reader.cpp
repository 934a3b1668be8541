/*
 * Asks libsndfile for the chunk's size first, then fetches its bytes into a string of that size
 * and trims it.
 */
#include "audio/source/ixml_chunk_reader.h"

#include <cstdio>
#include <cstring>

std::string ReadIXMLChunk(SNDFILE* file, std::size_t cap) {
    if (file == nullptr) return {};
    SF_CHUNK_INFO info {};
    std::memcpy(info.id, "iXML", 4);
    info.id_size = 4;
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &info);
    if (chunk == nullptr) return {};
    // The size query fills info.datalen, which the cap check and the allocation below depend on.
    if (sf_get_chunk_size(chunk, &info) != SF_ERR_NO_ERROR || info.datalen == 0) return {};
    if (info.datalen > cap) {
        std::printf("[iXML] chunk is %u bytes, over the %u-byte read cap - refusing (provenance present but unread)\n",
                    static_cast<unsigned>(info.datalen), static_cast<unsigned>(cap));
        return {};
    }
    std::string text(info.datalen, '\0');
    info.data = text.data();
    if (sf_get_chunk_data(chunk, &info) != SF_ERR_NO_ERROR) return {};
    // Four bytes ending in one zero give end 2 and length 3; all zeros give npos and an empty
    // string.
    const std::size_t end = text.find_last_not_of('\0');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}
