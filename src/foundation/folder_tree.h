#pragma once
// Copying and moving folder trees without ever replacing what the destination already holds.
// Errors never stop the walk: the first one is kept in ec and the other entries go on.

#include <string>
#include <system_error>

// Copies every entry of source into destination (created with its parents). An entry whose name
// already exists in the destination is skipped whole: an existing folder is not merged into and an
// existing file is not overwritten. New folders are copied with all their contents. Symbolic links
// and special files are never followed or copied; a source that is a link or not a folder copies
// nothing.
void CopyDirectoryTree(std::error_code& ec, const std::string& source, const std::string& destination);

// Moves every entry of source into destination (created with its parents) unless an entry of
// that name exists there; across file systems an entry is copied, then removed. A source left
// empty is removed. An empty or missing source does nothing.
void MoveDirectoryContents(std::error_code& ec, const std::string& source, const std::string& destination);
