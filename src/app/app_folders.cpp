/*
 * Resolves the /proc/self/exe link to find the executable's folder, which needs a mounted procfs.
 */
#include "app/app_folders.h"

#include <system_error>
#include <filesystem>

std::string GetExeDirUtf8() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}
