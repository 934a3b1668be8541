#pragma once
// What the file-reader fuzz targets share: a check that names the target and the broken line
// before stopping (so a crash file says which expectation it breaks), the range test for stored
// floats, and one scratch file per process for the bytes under test.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

inline void FuzzCheckAt(const char* target, bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "%s: check at line %d failed\n", target, line);
    std::abort();
}

inline bool Within(float value, float lo, float hi) { return std::isfinite(value) && value >= lo && value <= hi; }

// "<temp>/qv-fuzz-<tag>-<pid>/<fileName>", its folder made on the call.
inline std::string MakeFuzzScratchPath(const std::string& tag, const std::string& fileName) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qv-fuzz-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return (folder / fileName).string();
}

inline bool PutFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// Reading back what a read of the file wrote settles after one round: `readAndWrite(path)` reads
// the file at path and returns the text its record writes; the second write-back, read again,
// gives itself.
template <typename ReadAndWrite>
bool WriteBackSettles(const std::string& path, ReadAndWrite&& readAndWrite) {
    const std::string once = readAndWrite(path);
    if (!PutFile(path, once)) return false;
    const std::string twice = readAndWrite(path);
    if (!PutFile(path, twice)) return false;
    return readAndWrite(path) == twice;
}
