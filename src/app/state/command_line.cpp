/*
 * Reads this process's arguments from /proc, splits them at their NUL bytes and makes the first
 * acceptable project path absolute.
 */
#include "app/state/command_line.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>

#include "foundation/file_helpers.h"
#include "foundation/utf8_check.h"

namespace {

bool EndsWithProjectExtension(std::string_view text) {
    constexpr std::string_view kExtension = ".qvproj";
    // Without this check the subtraction below would wrap around and substr would throw.
    if (text.size() < kExtension.size()) return false;
    const std::string_view tail = text.substr(text.size() - kExtension.size());
    for (std::size_t i = 0; i < kExtension.size(); ++i) {
        // The cast keeps bytes above 127 from reaching tolower as negative values, which is
        // undefined. Only the argument is lowered, so kExtension must stay lowercase.
        if (std::tolower(static_cast<unsigned char>(tail[i])) != kExtension[i]) return false;
    }
    return true;
}

}  // namespace

std::string ProjectPathFromArguments(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Absolute paths start with '/' here, so only '-' marks an option.
        if (argument.empty() || argument[0] == '-') continue;
        if (EndsWithProjectExtension(argument) && IsValidUtf8(argument)) return argument;
    }
    return {};
}

std::string GetCommandLineProjectPath() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return {};
    // The extra parentheses stop this from parsing as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // For "qv\0a.qvproj\0" the pieces are 0 to 2 and 3 to 11; start then becomes 12, the size, and
    // the loop ends. Two NULs in a row yield an empty argument.
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        arguments.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    // Absolute here: the path may be handed to a running instance in another working folder.
    return MakeAbsolutePath(ProjectPathFromArguments(arguments));
}
