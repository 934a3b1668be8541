#pragma once
// A fresh folder under the system temporary folder, removed with everything in it on destruction.

#include <filesystem>
#include <string>

namespace qvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of a child as a narrow string, the form the code under test takes.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file, replacing it; false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Writes bytes to dir/name, making the folders on the way, and returns its path; a failed write
// fails the test.
std::string PutFile(const TempDir& dir, const std::string& name, const std::string& bytes);

}  // namespace qvtest
