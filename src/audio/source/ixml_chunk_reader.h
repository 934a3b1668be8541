#pragma once
// Reading the iXML chunk of an audio file open through libsndfile: the provenance readers and the
// library's analysis share this one reader.
//
// libsndfile counts the zero bytes that pad a chunk (to an even length, or to four bytes for a
// chunk it wrote itself) in the chunk's size, so the text comes back without trailing zero bytes.

#include <sndfile.h>

#include <cstddef>
#include <string>

// The most bytes of an iXML chunk read; a larger chunk reads as absent.
inline constexpr std::size_t kIXMLReadCap = 0x100000;

// The bytes of the file's first "iXML" chunk without trailing zero bytes; empty when there is none,
// it is empty or cannot be read. A chunk over `cap` bytes is not read: "[iXML] chunk is %u bytes,
// over the %u-byte read cap - refusing (provenance present but unread)" on standard output, and
// empty. The caller opens and closes the file.
std::string ReadIXMLChunk(SNDFILE* file, std::size_t cap = kIXMLReadCap);
