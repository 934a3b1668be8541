#pragma once
// Parts of a path and simple questions about a file, on plain strings.
//
// <filesystem> adds a quarter to half a second to the compile of every file that includes it, and
// most files want one or two of these answers from it. Each function answers exactly as the
// std::filesystem call named beside it, with the error_code form: none throws, and an error reads
// as false (or as the empty answer).

#include <cstdint>
#include <string>
#include <vector>

std::string PathFileName(const std::string& path);   // path(path).filename()
std::string PathStem(const std::string& path);       // path(path).stem()
std::string PathExtension(const std::string& path);  // path(path).extension()
std::string PathParent(const std::string& path);     // path(path).parent_path()
std::string JoinPath(const std::string& folder, const std::string& name);  // path(folder) / name

bool PathExists(const std::string& path);         // exists(path)
bool IsDirectoryPath(const std::string& path);    // is_directory(path), links followed
bool IsRegularFilePath(const std::string& path);  // is_regular_file(path), links followed
bool GetFileSize(const std::string& path, std::uint64_t& size);  // file_size(path)
bool CreateFolders(const std::string& path);      // create_directories(path): false on an error
bool RemovePath(const std::string& path);         // remove(path): a file or an empty folder
// directory_iterator(folder): the names of the folder's entries in the order the system lists them;
// none when the folder cannot be listed, and those before the error when a listing fails midway.
std::vector<std::string> ListFolderEntries(const std::string& folder);
