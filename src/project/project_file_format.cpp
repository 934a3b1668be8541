#include "project/project_file_format.h"

#include <filesystem>

#include "foundation/file_helpers.h"

ProjectTextStatus LoadProjectJson(const std::string& path, JsonValue& root, std::size_t* textBytes) {
    root = JsonValue();
    if (textBytes) *textBytes = 0;
    std::string text;
    switch (ReadWholeFile(path, kMaxProjectFileBytes, text)) {
    case FileReadStatus::CannotOpen: return ProjectTextStatus::CannotOpen;
    case FileReadStatus::TooLarge: return ProjectTextStatus::TooLarge;
    case FileReadStatus::Ok: break;
    }
    if (text.empty()) return ProjectTextStatus::Empty;
    if (textBytes) *textBytes = text.size();
    const char* cursor = text.c_str();
    ParseJsonValue(root, cursor, 0);
    return ProjectTextStatus::Ok;
}

std::string ProjectFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}
