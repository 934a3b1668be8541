#pragma once
// What a program test sets up around the real program before it starts it: an environment that keeps
// the program inside the test's folder, preferences without the launcher, and a project on a video.

#include <map>
#include <optional>
#include <string>

namespace qvtest {

using ProgramEnvironment = std::map<std::string, std::optional<std::string>>;

// The runtime folder (and so the single-instance socket), the per-user folders and the home folder
// all inside `folder`, so that the program never touches the real ones; the display is the test
// services' own.
ProgramEnvironment IsolatedProgramEnvironment(const std::string& folder);

// Writes the preferences of the isolated environment with the launcher turned off, so that clicks
// land on the main window, followed by `extraLines`. Returns the file's path.
std::string WritePrefsWithoutLauncher(const std::string& folder, const std::string& extraLines = "");

// Writes a project of `seconds` whose reference video is `video`.
bool WriteVideoProject(const std::string& path, const std::string& video, int seconds);

}  // namespace qvtest
