#pragma once
// Save: the open project written to a path (Save and Save As), and what New, Open, Save,
// autosave and recovery share about a project's files. All run on the UI thread; none joins the
// background threads.
//
//
// Design note: the files of one project and what a crash may leave.
// - "<name>.qvproj": written only whole: the writer fills "<name>.qvproj.tmp", syncs it and renames
//   it over the project file, so a crash leaves the old file or the new one, plus at worst a stray
//   ".tmp" that nothing reads.
// - "Backups/<name>.backupN.qvproj": autosave rotates the slots first (slot 1 stays readable under
//   the name of slot 2 until the new slot 1 replaces it) and writes slot 1 the same whole way, so a
//   newest backup exists at every moment.
// - "<name>.qvproj.lock" ("pid=N"): exists while a running program has the project open; New, Open
//   of another project and a clean exit delete it.
// - Write times order the two files: after a save the project file is made newer than slot 1, after
//   a backup slot 1 newer than the project file (KeepModifiedAfter, for coarse clocks).
// - "Audio/" and "Backups/Audio/": the copies a save or backup collects; a copy is never replaced.
// - ".qv-unnamed-copies.<pid>-<n>.journal" (beside each audio folder): the copies that no saved file
//   may name yet (project/copy_journal.h).
// - "<name>.qvproj.damaged" and "<name>.qvproj.kept": a project file kept aside, below.
// Open reads slot 1 instead of the project file only when the lock is there, no live instance of
// this program holds it, and slot 1 is newer: then the last run crashed after backing up changes it
// never saved. When slot 1 is damaged and the project file reads whole, Open takes the project file
// and says so; when both are damaged it takes what slot 1 gives.
//
// Design note: what a save, a backup, an open and a recovery may delete or overwrite.
// - The project file is replaced whole by a save. When the open document came from a damaged file
//   (the project file, or the backup a recovery read), the save first keeps the project file aside,
//   as ".damaged" (it was the damaged one) or ".kept" (a damaged backup replaced it in the open), and
//   fails rather than replace it when that cannot be done.
// - A backup deletes the slot beyond the number kept and replaces slot 1; nothing else of Backups.
// - Files in the audio folders are deleted only by the prune (PruneUnnamedCopies), and only copies:
//   names that the file being replaced or the slot being dropped named (recorded in a journal before
//   the write, so a kill between the write and the prune loses none), copies this process recorded
//   as it made them, and those that crashed processes recorded. A file that no saved file named and no save
//   made is never a candidate. A candidate goes only when, compared by file identity, no saved file (project files,
//   every backup slot, the originals kept aside), no name in the file just written, and nothing the
//   session holds (the document, every undo and redo step, the clipboard) names it. Undo keeps its
//   copies this way rather than by waiting for the close, because the history outlives many saves
//   and a crash must not strand them: what only the session names is recorded in the journal and
//   goes when the session leaves the project (New, Open of another, exit) or, after a crash, at the
//   next open. So a copy that anything can still name is never deleted: the saved files are read
//   whole (a file that cannot be read whole, vanishes, changes or appears meanwhile stops the prune),
//   a name inside an audio folder that matches no file stops it (it may be another spelling of a
//   candidate), an audio folder that is a link (perhaps shared with another project) is never pruned,
//   nor one that another project's link leads to (it marks it, project/linked_audio_marks.h),
//   a journaled copy goes only while its name still holds the very file recorded (device, inode,
//   size, write time), and journals of other live processes are theirs.
// - When: after a save or backup is in place, at open once the lock is ours, and when the session
//   leaves the project, all on the UI thread that saves, so no prune of this process races a save;
//   another live process's copies in flight are covered by its journal.
// - Cost: the file being replaced is read once before the write; the file just written is not read
//   again; the other saved files are read, each once, only when a candidate is left after the
//   written file and the session are checked. The kill test checks the invariant this gives: after a kill at any moment the project
// opens whole and holds at least every revision a save or backup completed, at most the last one
// made.
// Lock order where both are held: the document's layers mutex, then the engine mutex (the voices
// point into the events, so the document is emptied or replaced under both).

#include <string>

// Writes the open project to path (".qvproj" added when missing, moved into a folder of its own
// name) and makes it the open project's path. True when written; on failure the toast is "Save
// failed" and nothing changes.
bool SaveProject(std::string path);

// Where a project saved to path goes: path itself when its folder is named after it, else
// <folder>/<name>/<file name>, the folder created (errors ignored).
std::string PlaceProjectInOwnFolder(const std::string& path);

// path with its last ".qvproj" replaced by ".thumb.png" (appended when there is none).
std::string MakeThumbnailPath(const std::string& path);
