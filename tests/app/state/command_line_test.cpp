/*
 * Checks how a project file is picked from a command line, first from given argument lists and
 * then from those of the running process.
 */
#include "app/state/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments include the program name at index 0, as in argv.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
};

// An argument must pass every test to be taken: "-open=/a.qvproj" ends correctly, but its leading
// dash makes it an option, so "/b.qvproj" wins.
TEST(CommandLine, TakesTheFirstProjectFileAndSkipsEverythingElse) {
    const ArgumentsCase cases[] = {
        {"first match, any case", {"quorvane", "-x", "--y", "/a/b.QVPROJ", "/c.qvproj"}, "/a/b.QVPROJ"},
        {"the bare extension", {"quorvane", ".qvproj"}, ".qvproj"},
        {"character after the extension", {"quorvane", "/a/b.qvprojx"}, ""},
        {"no dot", {"quorvane", "/a/bqvproj"}, ""},
        {"too short", {"quorvane", "qvproj"}, ""},
        {"option that looks like a project", {"quorvane", "-open=/a.qvproj", "/b.qvproj"}, "/b.qvproj"},
        {"empty argument skipped", {"quorvane", "", "rel/x.qvproj"}, "rel/x.qvproj"},
        {"program name is not an argument", {"/x.qvproj"}, ""},
        {"no arguments", {}, ""},
        {"other files ignored", {"quorvane", "/a/movie.mp4", "/a/b.qvproj.bak"}, ""},
        {"not UTF-8 skipped", {"quorvane", "/a/\xFF.qvproj", "/b/\xC3\xA9.qvproj"}, "/b/\xC3\xA9.qvproj"},
    };
    for (const ArgumentsCase& c : cases) EXPECT_EQ(ProjectPathFromArguments(c.arguments), c.expected) << c.name;
}

// Holds only while the test program is started without a .qvproj argument.
TEST(CommandLine, ThisProcessNamesNoProject) {
    EXPECT_EQ(GetCommandLineProjectPath(), "");
}

}  // namespace
