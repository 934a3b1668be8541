#pragma once
// Where an export's files take their names: a file is written whole under a temporary name in its
// folder and then moved to its name, and a name that is already taken is replaced only when the user
// said so for that very file.
//
// Design note: a user's sound is never replaced behind their back. The export job asks once, before
// anything is written, about the files its names would replace (replace, keep both, cancel) and
// hands the answer here: SetExportReplaceable lists the files the user agreed to replace. Every other
// taken name is kept: ExportTargetName gives the file a free name beside it ("<name> 2"), and the
// final move (CommitExportFile) never replaces a file that is not on the list, nor, even when it is,
// one that is not a plain writable file (a link, a fifo, a folder, a read-only file). Such a refusal
// fails the file with a reason naming it. A temporary file carries the writer's process id in its
// name (CreateUniqueTempFile), so that what a killed export left is known as such and removed at the
// next export into the folder (RemoveStaleTempFiles).

#include <string>
#include <vector>

// The files the running export may replace (the whole list; empty: none). Set by the export job
// after the user's answer, cleared at its end; read by the writers on any thread.
void SetExportReplaceable(const std::vector<std::string>& targets);

// Whether anything at all (a link included, dangling or not) is at `path`; a status that cannot be
// read counts as taken, except when a part of the folder is no folder (nothing can be there).
bool ExportNameTaken(const std::string& path);

// Whether `target` is on the list.
bool ExportMayReplace(const std::string& target);

// The base name (without `extension`) under which the export writes `baseName` in `folder`:
// `baseName` when nothing exists at that name or the user agreed to replace it, else the first free
// "<baseName> <n>" (n = 2 ...), so that both files are kept. Empty, with a reason, when no name is
// free.
std::string ExportTargetName(const std::string& folder, const std::string& baseName, const char* extension);

// Moves the finished `temporary` to `target`: a free name is taken only while it stays free, a
// taken one is replaced only when ExportMayReplace and it is a plain file its owner may write.
// Otherwise the temporary file is removed, the target left as it is, and a reason naming the target
// recorded (SetExportFailureReason). True when the file now lies at `target`.
bool CommitExportFile(const std::string& temporary, const std::string& target);

// Removes what a killed export left in the folders an export named `baseName` writes into
// (`outDir`, its "Tracks" and "Clips", the AAF session folder and its "Audio Files"): the temporary
// files of processes that have ended. Folders reached through a link are not looked into.
void RemoveDeadExportTemporaries(const std::string& outDir, const std::string& baseName);

// The note an export leaves in the per-user folder while it runs ("Exports running/<pid>.txt":
// the export folder and the export name), so that the next start knows where a killed export was
// writing. Returns the note's path (empty when it could not be written or there is no per-user
// folder); EndExportNote removes it when the export has ended.
std::string BeginExportNote(const std::string& userFolder, const std::string& outDir, const std::string& baseName);
void EndExportNote(const std::string& notePath);

// The start of the program: for every note of an export whose process has ended, removes what it
// left (RemoveDeadExportTemporaries) and the note.
void TidyAfterKilledExports(const std::string& userFolder);
