#pragma once
// The journal of copies that no saved file may name yet: a save records each copy it makes in the
// "Audio" folder before the copy takes its name, and the prune after it keeps recording those that
// only the open session (its document, undo history or clipboard) names. One file per writing
// process and step, "<folder>/.qv-unnamed-copies.<pid>-<n>.journal", beside the "Audio" folder it
// speaks of; lines "<device> <inode> <size> <write time ns> <file name>" (the name with '%', CR and
// LF escaped as %XX), each appended with one write, so a kill leaves every line whole or absent.
// A copy is removed through its journal only while it still is the file recorded (same stamp): a
// name that another file took meanwhile is never touched.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_helpers.h"

struct JournaledCopy {
    std::string name;  // file name inside <folder>/Audio
    FileStamp stamp;
};

// Appends copy to this process's journal in folder; journalPath names it, and an empty journalPath
// gets a new journal (created exclusively, never through a link). False when it cannot be written.
bool AppendCopyJournal(const std::string& folder, std::string& journalPath, const JournaledCopy& copy);

struct CopyJournalFile {
    std::string path;
    std::vector<JournaledCopy> copies;
};

// The journals in folder that this process or a process that has ended wrote, with their copies;
// those of other live processes are left to them.
std::vector<CopyJournalFile> ReadSettleableCopyJournals(const std::string& folder);

// Writes copies (when there are any) as a new journal of this process in folder, then removes the
// journals at old. False when the new journal could not be written; the old ones then stay.
bool ReplaceCopyJournals(const std::string& folder, const std::vector<JournaledCopy>& copies,
                         const std::vector<std::string>& old);
