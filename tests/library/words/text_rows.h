#pragma once
// A library row with only the texts that keyword searches read, for the library tests.

#include <string>

#include "library/records/library_records.h"

inline LibraryFile TextRow(const std::string& name, const std::string& path = "",
                           const std::string& description = "", const std::string& tags = "") {
    LibraryFile file = InitLibraryFile();
    file.name = name;
    file.path = path;
    file.description = description;
    file.tags = tags;
    return file;
}
