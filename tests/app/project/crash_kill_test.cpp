// A child keeps editing, saving and backing up a project and is killed after a chosen number of its
// saves and backups plus a random delay; after each kill every project file and backup in the folder
// must read whole with the sound of its own revision and find every copy it names, and the project
// must open holding at least every revision that a save or backup completed and at most the last
// revision made, leaving no copy that nothing names. A second test
// stops a save between collecting its audio and writing the project file, and kills it there.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "crash_child/crash_child.h"
#include "crash_child/crash_harness.h"
#include "lifecycle_fixture.h"
#include "project/project_file_reader.h"

namespace {

constexpr int kKills = 50;
// Only against a hung child: every wait follows the child's journal.
constexpr std::chrono::seconds kHungChild(300);

void ExpectRight(const CrashFileCheck& check) {
    EXPECT_TRUE(check.read && check.whole && check.audioRight) << check.path << ": " << check.problem;
}

class CrashKillTest : public qvtest::LifecycleTest {
protected:
    std::string Project() const { return File("Crash/Crash.qvproj"); }
    std::string Source() const { return File("lib/hit.wav"); }

    void SaveFirstRevision() {
        std::filesystem::create_directories(File("lib"));
        BuildCrashProject(Source());
        ASSERT_TRUE(SaveProject(Project()));
        NewProject();
    }
};

TEST_F(CrashKillTest, KilledAfterItsSavesEveryFileOpensWholeWithItsOwnSound) {
    SaveFirstRevision();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> completionsBeforeKill(1, 4);
    std::uniform_int_distribution<int> delayMs(0, 25);
    int verified = 1;
    int recoveries = 0;

    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string journal = File("journal" + std::to_string(kill));
        const pid_t child = StartCrashChild(QV_CRASH_CHILD_PATH, Project(), Source(), journal,
                                            seed + static_cast<unsigned>(kill), CrashChildMode::EditSaveBackup);
        ASSERT_GT(child, 0);
        const int wanted = completionsBeforeKill(random);
        ASSERT_TRUE(WaitForCrashJournal(child, journal, [&](const CrashJournal& j) { return j.completions >= wanted; },
                                        kHungChild))
            << "the child ended or hung before " << wanted << " saves or backups";
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ASSERT_TRUE(KillCrashChild(child));

        const CrashJournal done = ReadCrashJournal(journal);
        for (const CrashFileCheck& check : CheckEveryCrashProjectFile(File("Crash"))) ExpectRight(check);
        EXPECT_EQ(FindMissingNamedCopies(File("Crash")), std::vector<std::string>());
        ASSERT_TRUE(OpenProject(Project()));
        // The open leaves no copy that the killed run made and nothing names.
        EXPECT_EQ(FindUnnamedCopies(File("Crash")), std::vector<std::string>());
        if (gApp.statusToast.text == "Recovered from backup") ++recoveries;
        const CrashFileCheck opened = CheckOpenCrashProject();
        ExpectRight(opened);
        EXPECT_GE(opened.revision, std::max(verified, done.completed));
        EXPECT_LE(opened.revision, std::max(verified, done.made));
        if (::testing::Test::HasFailure()) return;

        // The recovered state becomes the project file the next child starts from.
        ASSERT_TRUE(SaveProject(Project()));
        NewProject();
        verified = opened.revision;
    }
    EXPECT_GT(recoveries, 0);
}

TEST_F(CrashKillTest, KilledBetweenCollectionAndWriteTheLastSaveKeepsItsSound) {
    SaveFirstRevision();
    const CrashFileCheck saved = CheckCrashProjectFile(Project());
    ASSERT_EQ(saved.revision, 1);

    const std::string journal = File("journal");
    const pid_t child = StartCrashChild(QV_CRASH_CHILD_PATH, Project(), Source(), journal, 1,
                                        CrashChildMode::StopAfterCollection);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitForCrashJournal(child, journal, [](const CrashJournal& j) { return j.collected; }, kHungChild));
    ASSERT_TRUE(KillCrashChild(child));
    // The unsaved edit's sound was collected and is on disk beside the old one.
    ASSERT_GT(ReadCrashJournal(journal).made, 2);

    const CrashFileCheck after = CheckCrashProjectFile(Project());
    EXPECT_EQ(after.revision, 1);
    ExpectRight(after);
    ASSERT_FALSE(FindUnnamedCopies(File("Crash")).empty());  // the unsaved sound's copy
    ASSERT_TRUE(OpenProject(Project()));
    const CrashFileCheck opened = CheckOpenCrashProject();
    EXPECT_EQ(opened.revision, 1);
    ExpectRight(opened);
    EXPECT_EQ(FindMissingNamedCopies(File("Crash")), std::vector<std::string>());
    EXPECT_EQ(FindUnnamedCopies(File("Crash")), std::vector<std::string>());
}

}  // namespace
