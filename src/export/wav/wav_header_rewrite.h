#pragma once
// The header rewrite of a finished WAVE_FORMAT_EXTENSIBLE file: its speaker mask set and its
// "fact" chunk removed, by a streamed copy that replaces the file only once it is whole.

#include <cstdint>
#include <string>

// Copies the file at `path` chunk by chunk into a new temporary file beside it (never a link):
// "fact" is left out, a "fmt " chunk of 40 bytes or more gets `channelMask` in bytes 20..23 of its
// body, every other chunk is copied as it is, in pieces of 64 KiB; the RIFF size becomes 4 plus 8
// and the even size of each copied chunk. The copy then replaces the file. False, with the file as
// it was and no temporary file left, when the file is not RIFF/WAVE, a chunk header is cut short
// (1 to 7 bytes), a body runs past the end, or any read, write or the final move fails.
bool RewriteWavHeader(const std::string& path, uint32_t channelMask);
