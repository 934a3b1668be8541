#pragma once
// The lock file beside an open project ("<project>.lock", holding "pid=N"): it exists while the
// project is open in a running program, so a lock found when a project is opened means the run
// that held it ended without leaving the project in order - unless that run is still alive.

#include <string>

// path + ".lock".
std::string MakeCrashLockPath(const std::string& path);

// True when something exists at the lock path of the project at path. A status that cannot be
// read for another reason than a missing file or folder also answers false.
bool CrashLockExists(const std::string& path);

enum class CrashLockWrite : int {
    Written = 0,
    Failed = 1,         // the lock could not be written (a read-only folder): no crash is detected
    HeldElsewhere = 2,  // another running instance holds the project's lock; it was left to it
};

// Writes the lock of the project at path ("pid=N" and a line feed) through a new file moved into
// place (a link planted at the lock's name is replaced, never written through) and remembers it in
// crashLockPath; a lock of another project remembered there is deleted first, as that project is
// being left in order. crashLockPath is set also when the write failed. A lock that another live
// instance of this program holds is not taken over: nothing is written and crashLockPath is emptied.
CrashLockWrite WriteCrashLock(const std::string& path);

// Deletes the remembered lock, if any, and forgets it: the project is left in order.
void ReleaseCrashLock();

// The process id stored in a lock file's text; 0 when the text holds none.
int ParseCrashLockPid(const std::string& text);

// True when the lock of the project at path belongs to a running instance of this program: this
// instance, when it wrote that lock itself, or another live process running the same executable
// that started before the lock was last written. A stale or recycled process id, or a lock that
// cannot be read, answers false: the lock is then a crash's.
bool IsCrashLockHeldByLiveInstance(const std::string& path);
