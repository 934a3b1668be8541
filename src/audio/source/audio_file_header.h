#pragma once
// The three facts of an audio file's header that clip layers need.

#include <cstdint>
#include <string>

struct AudioFileHeader {
    std::int64_t frames = 0;
    int sampleRate = 0;
    int channels = 0;
};

// Opens the file read-only, takes its frame count, rate and channel count and closes it again.
// False when the file does not open as audio.
bool ReadAudioFileHeader(const std::string& path, AudioFileHeader& out);
