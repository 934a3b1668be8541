// A child keeps editing, saving and backing up a project and is killed at random moments; after
// each kill the project must open whole, holding at least every revision that a save or backup
// completed and at most the last revision made.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.h"
#include "app/event_commands.h"
#include "app/project_lifecycle.h"
#include "crash_child/crash_child.h"
#include "foundation/fixed_text.h"
#include "lifecycle_fixture.h"
#include "project/project_file_reader.h"

// Passed to posix_spawn so the child inherits the test's environment; POSIX leaves it to the
// program to declare this variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFileBytes;

// Each kill is one round with a new child. The closing check also uses this number: more than 25
// of the 50 rounds must have completed a save or backup.
constexpr int kKills = 50;

struct Journal {
    bool ready = false;
    int made = 0;       // the last revision made
    int completed = 0;  // the last revision a save or backup completed
};

// "R" stands alone; any other kind is followed by a number, where "E" sets made and the rest set
// completed. Later entries overwrite earlier ones, so "R E 2 E 3" gives ready with made 3 and
// completed still 0.
Journal ReadJournal(const std::string& path) {
    Journal journal;
    std::istringstream lines(ReadFileBytes(path));
    for (std::string kind; lines >> kind;) {
        if (kind == "R") {
            journal.ready = true;
            continue;
        }
        int revision = 0;
        lines >> revision;
        (kind == "E" ? journal.made : journal.completed) = revision;
    }
    return journal;
}

// Returns the child's pid, or -1 if it could not be spawned. The caller has to kill the child and
// collect it with waitpid.
pid_t StartChild(const std::string& project, const std::string& journal, unsigned seed) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = QV_CRASH_CHILD_PATH;
    std::string seedText = std::to_string(seed);
    std::string projectArg = project;
    std::string journalArg = journal;
    // argv wants writable char pointers and a closing null, hence the local string copies; they
    // only have to live until posix_spawn returns.
    char* argv[] = {program.data(), projectArg.data(), journalArg.data(), seedText.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and 0 means success.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Every project file in the project's folder, backups included, reads as a project.
void ExpectEveryProjectFileWhole(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Only the last extension counts, so a name like "Crash.qvproj.tmp" would be skipped.
        if (entry.path().extension() != ".qvproj") continue;
        // A new document and registry for each file keep one file's contents from hiding what the
        // next one lacks.
        ProjectDocument document;
        FileIdRegistry registry;
        const ProjectLoadResult read = ReadProjectFile(entry.path().string(), document, registry);
        EXPECT_TRUE(read.ok) << entry.path() << ": " << read.error;
    }
}

// The open project is exactly the child's project at one revision, which it returns.
int CheckOpenProjectIsARevision() {
    // The end of the work area doubles as the revision number; the test saves it as 1 for the
    // first revision.
    const int revision = static_cast<int>(gApp.workAreaOut);
    // One event per revision until kCrashChildEvents is reached; after that the count stays the
    // same.
    const int expectedEvents = std::min(revision, kCrashChildEvents);
    EXPECT_EQ(static_cast<int>(gDoc.events.size()), expectedEvents) << "revision " << revision;
    for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
        // The keywords tell which revision last wrote an event, so a project that mixes events of
        // two revisions fails here.
        EXPECT_EQ(std::string(FixedTextView(gDoc.events[i].keywords)),
                  CrashChildKeywords(CrashChildEventRevision(revision, i)))
            << "revision " << revision << ", event " << i;
    }
    for (const Layer& layer : gDoc.layers) EXPECT_TRUE(fs::is_regular_file(layer.filepath)) << layer.filepath;
    return revision;
}

class CrashKillTest : public qvtest::LifecycleTest {};

TEST_F(CrashKillTest, KilledAtRandomTheProjectOpensWithEveryCompletedSaveOrBackup) {
    const std::string path = File("Crash/Crash.qvproj");
    AddEvent(gDoc, 0.5f, kShapeSpot, 0.5f);
    CopyFixedText(gDoc.events[0].keywords, CrashChildKeywords(1));
    Layer layer;
    layer.eventIdx = 0;
    layer.filepath = LibraryWav("hit.wav");
    layer.duration = 0.1f;
    gDoc.layers.push_back(layer);
    gApp.workAreaOut = 1;
    ASSERT_TRUE(SaveProject(path));
    NewProject();

    // Every run draws a new seed; the trace prints it on failure so that the run's random choices
    // can be set again.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> waitMs(0, 40);
    // The lowest revision the next open may show. It starts at 1 because revision 1 was just
    // saved.
    int verified = 1;
    int recoveries = 0;
    int killsAfterWork = 0;

    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string journalPath = File("journal" + std::to_string(kill));
        const pid_t child = StartChild(path, journalPath, seed + static_cast<unsigned>(kill));
        ASSERT_GT(child, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ReadJournal(journalPath).ready) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs, so a child that dies
            // early fails the test at once instead of using up the 20 seconds.
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child ended on its own";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Once this returns the child can write nothing more, so the journal and the project files
        // are final.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const Journal journal = ReadJournal(journalPath);
        if (journal.completed > verified) ++killsAfterWork;
        // Runs before OpenProject, so it sees the files just as the kill left them.
        ExpectEveryProjectFileWhole(File("Crash"));
        ASSERT_TRUE(OpenProject(path));
        if (gApp.statusToast.text == "Recovered from backup") ++recoveries;
        const int revision = CheckOpenProjectIsARevision();
        // With verified 7, completed 10 and made 12, revisions 10 to 12 pass. A child killed
        // before it recorded any revision leaves zeros in the journal, and then only 7 passes.
        EXPECT_GE(revision, std::max(verified, journal.completed));
        EXPECT_LE(revision, std::max(verified, journal.made));
        // The EXPECT checks don't stop the test by themselves; returning here keeps the
        // SaveProject below from overwriting the files that failed.
        if (::testing::Test::HasFailure()) return;

        // The recovered state becomes the project file the next child starts from.
        ASSERT_TRUE(SaveProject(path));
        NewProject();
        verified = revision;
    }
    EXPECT_GT(killsAfterWork, kKills / 2);
    // Without at least one recovery, the run would never have shown that opening from a backup
    // works.
    EXPECT_GT(recoveries, 0);
}

}  // namespace
