#pragma once
// Backups of a saved project with unsaved changes, written on a timer into numbered slots of the
// "Backups" folder beside the project file ("<name>.backupN.qvproj", slot 1 the newest), each a
// complete project file with its audio collected into "Backups/Audio". A copy there is never replaced;
// copies that the dropped slot named and nothing names any more are removed after a backup (see the
// design note of app/project/project_save.h).

#include <string>

// <folder of path>/Backups/<name of path without extension>.backup<slot>.qvproj. A name longer than
// 255 bytes loses bytes from the end of its project name, so the slot and extension stay.
std::string MakeBackupPath(const std::string& path, int slot);

// True when backup slot 1 of the project at path exists. A status that cannot be read for another
// reason than a missing file or folder also answers false.
bool BackupExists(const std::string& path);

// Frees slot 1 for the next backup: deletes slot maxBackups and moves every other slot one up.
// Slot 1 stays in place (slot 2 becomes a second name of its file) until the next backup replaces
// it, so a newest backup exists at every moment. Errors are ignored; nothing happens for an empty
// path or maxBackups below 1.
void RotateAutoSaveBackups(const std::string& path, int maxBackups);

// Writes a backup of the open project whose file is path into slot 1, rotating the older slots.
// The project file, projectDirty and the recent list are left alone. True when it was written.
bool AutoSave(const std::string& path);
// The same; failure, when given, says why the backup or the crash lock after it was not written
// (empty when both were).
bool AutoSave(const std::string& path, std::string* failure);

// The once-a-frame check: while autosave is on, the project has a path and unsaved changes, and no
// busy task runs, the frame time adds to autoSaveElapsed; at autoSaveInterval a backup is written
// ("Auto-saved (backup)" on success) and the timer starts again whatever the result. A backup that
// cannot be written is reported once ("Auto-save failed - ..."), not again until one succeeds.
void RunAutoSaveCheck(double frameSeconds);
