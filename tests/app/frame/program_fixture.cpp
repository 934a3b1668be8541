/*
 * Prepares what a program test hands to ProgramProcess::Start and the files the program then
 * reads, with the preferences written below the same appdata folder that the environment map
 * names.
 */
#include "program_fixture.h"

#include <filesystem>

#include "support/temp_dir.h"

namespace qvtest {

ProgramEnvironment IsolatedProgramEnvironment(const std::string& folder) {
    // A variable without a value is removed: Start neither inherits nor sets it.
    return {{"XDG_RUNTIME_DIR", folder},
            {"SDL_VIDEODRIVER", std::nullopt},
            {"APPDATA", folder + "/appdata"},
            {"USERPROFILE", folder + "/profile"},
            {"HOME", folder}};
}

std::string WritePrefsWithoutLauncher(const std::string& folder, const std::string& extraLines) {
    // The folders must exist before the file can be written into them.
    std::filesystem::create_directories(folder + "/appdata/Quorvane");
    const std::string path = folder + "/appdata/Quorvane/com.quorvane.prefs";
    WriteFileBytes(path, "showLauncherOnStartup=0\n" + extraLines);
    return path;
}

bool WriteVideoProject(const std::string& path, const std::string& video, int seconds) {
    return WriteFileBytes(path, "{\n  \"format\": \"Quorvane\",\n  \"version\": 9,\n  \"minReaderVersion\": 1,\n"
                                "  \"totalDuration\": " + std::to_string(seconds) + ",\n  \"videoPath\": \"" +
                                    video + "\"\n}\n");
}

}  // namespace qvtest
