#pragma once
// Small audio files written with libsndfile for tests that read real files.

#include <string>

namespace qvtest {

// Writes a 16-bit PCM WAV of `seconds` at `rate` with `channels` channels, holding a quiet sine.
// False when the file cannot be written.
bool WriteTestWav(const std::string& path, double seconds, int rate, int channels);

}  // namespace qvtest
