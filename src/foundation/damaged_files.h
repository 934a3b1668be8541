#pragma once
// Damaged files kept aside. A reader that finds a file damaged reads what it can, and the file
// still holds what the reader could not take; a save over it would lose that. The reader notes the
// file here, and a writer about to replace a file calls KeepAsideIfReadDamaged first: a noted file
// is kept beside itself as "<path>.damaged" (".damaged2", ...) once, and only then replaced.
//
// Files are known by device and inode, so every spelling of a path finds its file, and a file
// replaced by a rename (as every writer here replaces one) is no longer the one noted. Any thread:
// the notes are under a lock.

#include <string>
#include <string_view>

// Keeps the file at path as the first free "<path><suffix>", "<path><suffix>2", ... (a hard link,
// or a copy where links are refused). On success kept names it; on failure error says why.
bool KeepFileAside(const std::string& path, std::string& kept, std::string& error,
                   std::string_view suffix = ".damaged");

// Notes that this run read the file at path damaged (nothing when it cannot be found).
void NoteFileReadDamaged(const std::string& path);

// Before the file at path is replaced: when it was noted, keeps it aside and forgets the note.
// True when nothing had to be kept or it was; kept then names the copy, or is empty. False, with
// error, when a noted file could not be kept: it must not be replaced.
bool KeepAsideIfReadDamaged(const std::string& path, std::string& kept, std::string& error);
