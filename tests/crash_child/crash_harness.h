#pragma once
// Driving the crash child and judging what it leaves on disk: the crash test and the kill-loop tool
// share it. A kill is timed by the child's progress (its journal), never by the clock, so the loop
// means the same on an idle machine and on a loaded one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// The child's journal as read so far: lines "R" (project open), "E r" (revision r made), "S r" and
// "A r" (a save or backup of revision r completed), "C r" (a save of r collected its audio and stops
// before writing the project file).
struct CrashJournal {
    bool ready = false;
    int made = 0;         // the last revision made
    int completed = 0;    // the last revision a save or backup completed
    int completions = 0;  // how many saves and backups completed
    bool collected = false;
};

CrashJournal ReadCrashJournal(const std::string& path);

enum class CrashChildMode : int {
    EditSaveBackup = 0,       // edits, saves and backs up until killed
    StopAfterCollection = 1,  // edits until the sound changes, then stops a save between its two steps
};

// Starts the child on the project whose layers play `source`; -1 when it cannot be started.
pid_t StartCrashChild(const std::string& program, const std::string& project, const std::string& source,
                      const std::string& journal, unsigned seed, CrashChildMode mode);

// Waits until the journal satisfies `until`. False when the child ended first or `limit` passed
// (a limit only against a hung child: the wait follows the child's progress).
bool WaitForCrashJournal(pid_t child, const std::string& journal, const std::function<bool(const CrashJournal&)>& until,
                         std::chrono::seconds limit);

// SIGKILL and reap; true when the child died of it.
bool KillCrashChild(pid_t child);

// One project file or backup judged against the revision model.
struct CrashFileCheck {
    std::string path;
    bool read = false;        // the reader took it, undamaged
    int revision = 0;         // the revision it holds (its work area's end)
    bool whole = false;       // its events are exactly those of that revision
    bool audioRight = false;  // every layer plays the sound of that revision
    std::string problem;      // what was wrong, for the report
};

// Reads the file with a registry of its own, as a fresh program on another machine would.
CrashFileCheck CheckCrashProjectFile(const std::string& path);

// The files that the project files and backups in projectFolder name inside its "Audio" and
// "Backups/Audio" folders and that are not there.
std::vector<std::string> FindMissingNamedCopies(const std::string& projectFolder);

// The files in those two folders that no project file or backup names, and their bytes in total.
std::vector<std::string> FindUnnamedCopies(const std::string& projectFolder, std::uint64_t* bytes = nullptr);

// Every .qvproj in the folder and in its "Backups".
std::vector<CrashFileCheck> CheckEveryCrashProjectFile(const std::string& projectFolder);

// The open project (the globals) judged the same way.
CrashFileCheck CheckOpenCrashProject();

// Builds revision 1 in the globals, one event with a layer on `source`, whose sound it writes; the
// caller saves it.
void BuildCrashProject(const std::string& source);
