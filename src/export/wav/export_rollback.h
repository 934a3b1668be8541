#pragma once
// The rollback of one writer run of an export (one WAV kind, or the AAF): a scope guard that
// removes what the run wrote unless the run completed.
//
// Design note: a rollback removes only files and folders that the run itself recorded as it made
// them: a file once it was completed, a folder only when the run created it because it did not
// exist. Nothing else can name a file of an unfinished run (the ledger records an export only after
// its runs), so removing it loses no sound of the user's. Folders are removed only while empty, so
// a folder that came to hold anything else stays; links are removed as links, never followed.

#include <string>
#include <vector>

struct ExportRollback {
    std::vector<std::string> writtenFiles;    // every file the run completed, in order
    std::vector<std::string> createdFolders;  // every folder the run created, in order of creation
    bool committed = false;                   // set by the run when its kind completed
    bool rolledBack = false;                  // RollbackExport ran already

    ExportRollback() = default;
    ExportRollback(const ExportRollback&) = delete;
    ExportRollback& operator=(const ExportRollback&) = delete;
    ~ExportRollback() { RollbackExport(); }

    // Uncommitted: removes every recorded file (errors ignored), then every recorded folder in
    // reverse order of creation while it is empty, and prints "[Export] Rollback: removed %d files"
    // with the number of recorded files. Committed: removes nothing. Either way the lists are
    // emptied; a second call (the destructor after an explicit one) does nothing.
    void RollbackExport();
};
