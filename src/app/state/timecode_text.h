#pragma once
// Timecode text "HH:MM:SS:FF" of a time in seconds at a frame rate, and its reader, for the fields
// that show and take an event's times. A rate below 1 frame a second (or not a number) counts as 25.

#include <cstddef>

// Writes "%02d:%02d:%02d:%02d" of seconds at fps into out (cut to size): frames = int(fps x
// seconds + 0.5), negatives as 0; hours by int(fps x 3600) frames, minutes and seconds modulo 60,
// frames modulo int(fps).
void FormatTimecode(float fps, float seconds, char* out, std::size_t size);

// Reads up to four signed decimal numbers "h:m:s[:f]" into parts (leading blanks skipped, each held
// to +-10^9, so no count of digits wraps); the count read, 0 for a null text.
int ReadTimecodeNumbers(const char* text, long long (&parts)[4]);

// Reads up to four numbers "h:m:s[:f]"; fewer than three (or a null text) give -1. Hours are held to
// 0..23, minutes and seconds to 0..59, frames to 0..int(fps)-1 (a missing or negative frame is 0).
// The result is h x 3600 + m x 60 + s + f / fps seconds.
float ParseTimecode(float fps, const char* text);
