// Runs the crash test's loop many times and counts what each kill left: how many project files and
// backups opened whole with their own sound, and how many played another revision's sound. A
// measuring tool, not a test.
//
//   qv_kill_loop [kills (200)] [seed (random)]
//
// It works in a fresh temporary folder (removed at the end) and points the application folders
// there, so nothing of the user's is touched.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/prefs/preferences_read.h"
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/state/app_state.h"
#include "crash_child/crash_harness.h"

namespace {

namespace fs = std::filesystem;

struct Counts {
    int kills = 0;
    int filesChecked = 0;
    int intactOpens = 0;       // files (and opened projects) whole with their own revision's sound
    int wrongAudioOpens = 0;   // whole, but a layer plays another sound
    int brokenOpens = 0;       // unreadable, damaged, or not one revision
    int staleOpens = 0;        // opened older than the last completed save or backup
    int missingCopies = 0;     // files a saved project file or backup names that are not there
};

void Count(const CrashFileCheck& check, Counts& counts) {
    ++counts.filesChecked;
    if (!check.read || !check.whole) {
        ++counts.brokenOpens;
        std::fprintf(stderr, "broken: %s: %s\n", check.path.c_str(), check.problem.c_str());
    } else if (!check.audioRight) {
        ++counts.wrongAudioOpens;
        std::fprintf(stderr, "wrong audio: %s: %s\n", check.path.c_str(), check.problem.c_str());
    } else {
        ++counts.intactOpens;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int kills = argc > 1 ? std::atoi(argv[1]) : 200;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
    std::string folderTemplate = (fs::temp_directory_path() / "qv-kill-loop-XXXXXX").string();
    if (!::mkdtemp(folderTemplate.data())) return 1;
    const fs::path root = folderTemplate;
    setenv("APPDATA", (root / "appdata").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    unsetenv("USERPROFILE");
    // The program's own lines would drown the counts.
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    std::freopen("/dev/null", "w", stdout);

    LoadPrefs();
    const std::string project = (root / "Crash" / "Crash.qvproj").string();
    const std::string source = (root / "lib" / "hit.wav").string();
    fs::create_directories(root / "lib");
    BuildCrashProject(source);
    if (!SaveProject(project)) return 1;
    NewProject();

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> completionsBeforeKill(1, 4);
    std::uniform_int_distribution<int> delayMs(0, 25);
    Counts counts;
    int verified = 1;
    const auto started = std::chrono::steady_clock::now();
    for (int kill = 0; kill < kills; ++kill) {
        const std::string journal = (root / ("journal" + std::to_string(kill))).string();
        const pid_t child = StartCrashChild(QV_CRASH_CHILD_PATH, project, source, journal, seed + kill,
                                            CrashChildMode::EditSaveBackup);
        const int wanted = completionsBeforeKill(random);
        if (child < 0 || !WaitForCrashJournal(child, journal, [&](const CrashJournal& j) { return j.completions >= wanted; },
                                              std::chrono::seconds(300))) {
            std::fprintf(stderr, "the child did not run (kill %d)\n", kill);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        KillCrashChild(child);
        ++counts.kills;
        const CrashJournal done = ReadCrashJournal(journal);
        for (const CrashFileCheck& check : CheckEveryCrashProjectFile((root / "Crash").string())) Count(check, counts);
        for (const std::string& missing : FindMissingNamedCopies((root / "Crash").string())) {
            ++counts.missingCopies;
            std::fprintf(stderr, "missing: %s\n", missing.c_str());
        }
        if (!OpenProject(project)) {
            ++counts.brokenOpens;
            continue;
        }
        const CrashFileCheck opened = CheckOpenCrashProject();
        Count(opened, counts);
        if (opened.revision < std::max(verified, done.completed)) ++counts.staleOpens;
        SaveProject(project);
        NewProject();
        verified = opened.revision;
        fs::remove(journal);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::uint64_t unnamedBytes = 0;
    const std::size_t unnamed = FindUnnamedCopies((root / "Crash").string(), &unnamedBytes).size();

    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    std::printf("seed %u: %d kills in %.1f s; %d project files and backups opened: %d intact, %d wrong audio, "
                "%d broken; %d opens older than the last completed save; %d named files missing; %zu copies "
                "(%.1f MB) that nothing names\n",
                seed, counts.kills, seconds, counts.filesChecked, counts.intactOpens, counts.wrongAudioOpens,
                counts.brokenOpens, counts.staleOpens, counts.missingCopies, unnamed, double(unnamedBytes) / 1e6);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return counts.wrongAudioOpens == 0 && counts.brokenOpens == 0 && counts.staleOpens == 0 && counts.missingCopies == 0 &&
                   unnamed == 0
               ? 0
               : 1;
}
