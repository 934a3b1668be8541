#pragma once
// The prune of collected copies as the application runs it: after each save and backup, and when a
// project is opened or left. What the open session names (the document, the undo and redo history,
// the clipboard) counts as named, so an undo never brings back a layer whose copy a save removed;
// a copy only the session names is recorded in a copy journal and goes when the session leaves it
// (or, after a crash, at the next open). UI thread.

#include <set>
#include <string>

#include "project/audio_collection.h"
#include "project/project_file_writer.h"

// Adds every source path of the document, of each undo and redo step and of the clipboard.
void AddPathsTheSessionNames(std::set<std::string>& named);

// Before the project or backup file `replaced` of the project at projectPath is replaced or dropped:
// reads what it names (once) and records those copies in a copy journal, so that the prune after
// the write weighs them even if the process is killed in between.
void RecordCopiesOf(const std::string& projectPath, const std::string& replaced);

// After the project or backup file `written` of the project at projectPath was put in place: the
// copies recorded before (RecordCopiesOf) or made by the write go unless something still names them.
// What the prune did, and why it kept copies.
CopyPruneReport PruneAfterWrite(const std::string& projectPath, const std::string& written, const ProjectWriteReport& report);

// Settles the copy journals of the project at projectPath: copies that crashed or ended sessions,
// or this one, left and that nothing names go. sessionLeaving: the session no longer counts (the
// project is being left), else what it names is kept.
void SettleUnnamedCopies(const std::string& projectPath, bool sessionLeaving);
