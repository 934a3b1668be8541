#pragma once
// File helpers: the atomic write that most text files go through, the commit step it ends with,
// and two small queries. Paths are narrow byte strings.

#include <cstdint>
#include <string>
#include <string_view>

// Writes `text` as is to path + ".tmp", syncs it, then commits it over `path`. False on any failure,
// in which case the temporary file is removed and `path` is left untouched.
bool WriteFileAtomic(const std::string& path, std::string_view text);

// Syncs `temporaryPath` and moves it over `targetPath` (copying when they lie on different file
// systems). False when the move fails; the temporary file is then removed and the target untouched.
bool CommitTempFile(const std::string& temporaryPath, const std::string& targetPath);

// True when `path` names something that opens for reading and is not a folder.
bool IsFileReadable(const std::string& path);

// Last-write time in whole seconds since 1970 (UTC); 0 when the file's status cannot be read.
std::int64_t GetFileModifiedTime(const std::string& path);
