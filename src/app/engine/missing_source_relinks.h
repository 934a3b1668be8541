#pragma once
// The relink actions of the Library tab's MISSING SOURCES section, on the open project and the file
// identity registry. After any of them has run, FinishMissingSourceRelink brings the project's
// source paths, the missing list and the voices up to date and tells the user. None runs while a
// busy task does: the task owns the layers then, and rewriting their paths would wait on it.
// UI thread.

#include <string>

// Outcome of picking one file for a missing source.
enum class LocateFileOutcome {
    Refused,           // a busy task runs; nothing was tried
    Relinked,
    DifferentContent,  // the chosen file holds other content; the caller asks before forcing it
    Unreadable,        // the file could not be read (or the id is unknown)
};

// "Relink all": re-checks every registry entry; the number found again, -1 when refused.
int RelinkAllMissingSources();

// "Locate...": points fileId at the chosen file when it has the file's content.
LocateFileOutcome LocateMissingFile(const std::string& fileId, const std::string& chosenPath);

// "Use anyway": points fileId at the chosen file whatever its content; 1 when relinked, 0 when
// not, -1 when refused.
int ForceLocateMissingFile(const std::string& fileId, const std::string& chosenPath);

// "Locate folder...": relinks every missing entry to a supported audio file of that content found
// under the folder; the number relinked, -1 when refused.
int LocateMissingInFolder(const std::string& folder);

// After a relink action that relinked `relinked` files: rewrites the project's source paths, rebuilds
// the missing list at once, and shows "No matching files found" when nothing was relinked, else
// renders every layer again (unless a busy task runs) and shows "Relinked %d file%s".
void FinishMissingSourceRelink(int relinked);
