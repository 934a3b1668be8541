#pragma once
// The iXML chunk of a Broadcast WAV file: handed to libsndfile before the first frame when it is
// small enough, else appended to the closed file.
//
// libsndfile pads an odd-length chunk with a zero byte and counts that byte in the chunk's size,
// so the text read back may end in one zero byte; iXML readers strip trailing zero bytes.
// AppendIXMLChunk keeps the odd length in the size field and pads after it, as RIFF asks.

#include <sndfile.h>

#include <cstddef>
#include <string>

// Texts longer than this are appended after the file is closed.
constexpr size_t kMaxInlineIXMLBytes = 0xC000;

// None or an empty text: nothing is set, false. A text longer than kMaxInlineIXMLBytes: nothing is
// set, true (the caller appends it after closing). Otherwise sets the chunk "iXML" with the text
// (without terminator) through sf_set_chunk, whose result is ignored; false.
bool SetIXMLChunk(SNDFILE* file, const std::string* text);

// Appends an "iXML" chunk holding `length` bytes of `text` to the closed WAV file at `path` in
// place: a zero byte first when the file's length is odd, then the chunk (a zero byte after an odd
// text), then the RIFF size set to the new length minus 8. False with nothing changed for no text,
// a file that does not open (or is a link), is not RIFF/WAVE or holds only its 12-byte header, or
// would pass the 4 GiB RIFF limit. When a write fails part-way the file is cut back to its length
// before the append (its RIFF size restored), so it stays a valid WAV, "[Export] iXML append failed
// (%zu bytes) - %s" is logged and false returned.
bool AppendIXMLChunk(const std::string& path, const char* text, size_t length);
