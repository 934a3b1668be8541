/*
 * Starts the child process, follows its journal, kills it, and then judges the project files it
 * left against a model in which one revision number determines every event and the sound.
 * StartCrashChild gives the pid that WaitForCrashJournal polls and KillCrashChild ends and reaps.
 * The file checks and the check of the open project both end in JudgeRevision. The copy checks
 * compare the names inside saved files with what the two audio folders hold.
 */
#include "crash_child/crash_harness.h"

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/edit/event_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "crash_child/crash_child.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "project/audio_collection.h"
#include "project/project_document.h"
#include "project/project_file_reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The read's result is not checked, so callers judge only the text they get back.
std::string ReadAll(const std::string& path) {
    std::string text;
    ReadWholeFile(path, std::uint64_t(1) << 30, text);
    return text;
}

// The document holds exactly the child's project at revision, playing that revision's sound.
void JudgeRevision(const ProjectDocument& document, int revision, CrashFileCheck& check) {
    check.revision = revision;
    // A project gains one event per revision until it has kCrashChildEvents; after that the count
    // stays and only the keywords change.
    const int expectedEvents = std::min(revision, kCrashChildEvents);
    // The count is checked before the loop below, which keeps its indexing in range. A revision
    // under 1 is never whole.
    check.whole = revision >= 1 && static_cast<int>(document.events.size()) == expectedEvents;
    for (int i = 0; check.whole && i < expectedEvents; ++i) {
        if (std::string(FixedTextView(document.events[i].keywords)) !=
            CrashChildKeywords(CrashChildEventRevision(revision, i))) {
            check.whole = false;
        }
    }
    if (!check.whole) check.problem = "events are not those of revision " + std::to_string(revision);
    const std::string sound = CrashChildWavBytes(CrashChildAudioRevision(revision));
    // Starts false for a document without layers, since the loop below would otherwise find
    // nothing wrong with it.
    check.audioRight = !document.layers.empty();
    for (const Layer& layer : document.layers) {
        // The comparison covers the whole file, header included, so a truncated copy fails as
        // surely as another revision's sound.
        if (ReadAll(layer.filepath) == sound) continue;
        check.audioRight = false;
        check.problem += (check.problem.empty() ? "" : "; ") + layer.filepath + " is not the sound of revision " +
                         std::to_string(revision);
    }
    if (document.layers.empty()) check.problem += (check.problem.empty() ? "" : "; ") + std::string("no layer");
}

}  // namespace

CrashJournal ReadCrashJournal(const std::string& path) {
    CrashJournal journal;
    std::istringstream lines(ReadAll(path));
    // Later lines overwrite earlier ones: "E 1", "E 2", "S 2" gives made 2, completed 2 and one
    // completion.
    for (std::string kind; lines >> kind;) {
        if (kind == "R") {
            journal.ready = true;
            continue;
        }
        int revision = 0;
        if (!(lines >> revision)) break;  // a line cut by the kill
        if (kind == "E") {
            journal.made = revision;
        } else if (kind == "C") {
            journal.collected = true;
        } else {
            // Both "S" and "A" lines end up here.
            journal.completed = revision;
            ++journal.completions;
        }
    }
    return journal;
}

pid_t StartCrashChild(const std::string& program, const std::string& project, const std::string& source,
                      const std::string& journal, unsigned seed, CrashChildMode mode) {
    posix_spawn_file_actions_t actions;
    // Only the child's standard output is discarded; its error output still reaches the caller's.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // argv wants writable char pointers, so the arguments are copied into locals that live until
    // the spawn has returned.
    std::string programArg = program, projectArg = project, sourceArg = source, journalArg = journal;
    std::string seedArg = std::to_string(seed);
    std::string modeArg = std::to_string(static_cast<int>(mode));
    char* argv[] = {programArg.data(), projectArg.data(), sourceArg.data(), journalArg.data(),
                    seedArg.data(),    modeArg.data(),    nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number, and pid means something only when that is 0.
    return error == 0 ? pid : -1;
}

bool WaitForCrashJournal(pid_t child, const std::string& journal, const std::function<bool(const CrashJournal&)>& until,
                         std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The journal is tested before the child's state, so a child that has already ended still
    // counts if its journal satisfies the condition.
    while (!until(ReadCrashJournal(journal))) {
        int status = 0;
        // With WNOHANG, 0 means still running. A child found ended is reaped by this call, so its
        // pid must not be used afterwards; after a timeout it still runs and needs KillCrashChild.
        if (::waitpid(child, &status, WNOHANG) != 0) return false;  // ended on its own
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool KillCrashChild(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    // A child that exited by itself just before the signal is reaped here too, but its status
    // makes the result false.
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

CrashFileCheck CheckCrashProjectFile(const std::string& path) {
    CrashFileCheck check;
    check.path = path;
    ProjectDocument document;
    ProjectFileSettings settings;
    FileIdRegistry registry;
    const ProjectLoadResult result = ReadProjectFileAndSettings(path, document, settings, registry);
    check.read = result.ok && !result.damaged;
    if (!check.read) {
        check.problem = result.ok ? "damaged" : result.error;
        return check;
    }
    // The end of the work area carries the revision number, so the file itself says what it should
    // hold.
    JudgeRevision(document, static_cast<int>(settings.workAreaOut), check);
    return check;
}

std::vector<CrashFileCheck> CheckEveryCrashProjectFile(const std::string& projectFolder) {
    std::vector<CrashFileCheck> checks;
    for (const fs::path& folder : {fs::path(projectFolder), fs::path(projectFolder) / "Backups"}) {
        std::error_code error;
        // A folder that cannot be opened sets error and ends the loop at once, so a project
        // without backups is no failure here.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".qvproj") checks.push_back(CheckCrashProjectFile(it->path().string()));
        }
    }
    return checks;
}

namespace {

// Every path the saved files of the project name.
std::set<std::string> NamedBySavedFiles(const std::string& projectFolder) {
    // A set, because several backups may name the same copy and it should be reported once.
    std::set<std::string> named;
    for (const fs::path& folder : {fs::path(projectFolder), fs::path(projectFolder) / "Backups"}) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".qvproj") ReadSavedFileNames(it->path().string(), named);
        }
    }
    return named;
}

const std::vector<fs::path> AudioFolders(const std::string& projectFolder) {
    return {fs::path(projectFolder) / "Audio", fs::path(projectFolder) / "Backups" / "Audio"};
}

}  // namespace

std::vector<std::string> FindMissingNamedCopies(const std::string& projectFolder) {
    std::vector<std::string> missing;
    for (const std::string& path : NamedBySavedFiles(projectFolder)) {
        for (const fs::path& folder : AudioFolders(projectFolder)) {
            std::error_code error;
            // The slash keeps a sibling such as "Audio2" from matching "Audio". Paths outside both
            // folders, such as the original source, are not judged.
            if (path.starts_with(folder.string() + "/") && !fs::exists(path, error)) missing.push_back(path);
        }
    }
    return missing;
}

std::vector<std::string> FindUnnamedCopies(const std::string& projectFolder, std::uint64_t* bytes) {
    const std::set<std::string> named = NamedBySavedFiles(projectFolder);
    std::vector<std::string> unnamed;
    if (bytes) *bytes = 0;
    for (const fs::path& folder : AudioFolders(projectFolder)) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            // Names are compared as text, so projectFolder must be spelled as it is in the saved
            // paths.
            if (named.count(it->path().string())) continue;
            unnamed.push_back(it->path().string());
            if (bytes) *bytes += fs::file_size(it->path(), error);
        }
    }
    return unnamed;
}

CrashFileCheck CheckOpenCrashProject() {
    CrashFileCheck check;
    check.path = gApp.projectPath;
    // Nothing is read from disk here, so the read counts as done.
    check.read = true;
    JudgeRevision(gDoc, static_cast<int>(gApp.workAreaOut), check);
    return check;
}

void BuildCrashProject(const std::string& source) {
    WriteFileAtomic(source, CrashChildWavBytes(CrashChildAudioRevision(1)));
    AddEvent(gDoc, 0.5f, kShapeSpot, 0.5f);
    // Index 0 is the new event only if the globals start without events.
    CopyFixedText(gDoc.events[0].keywords, CrashChildKeywords(1));
    Layer layer;
    layer.eventIdx = 0;
    layer.filepath = source;
    layer.duration = 0.05f;
    gDoc.layers.push_back(layer);
    // Marks the project as revision 1, which the checks read back from the work area.
    gApp.workAreaOut = 1;
}
