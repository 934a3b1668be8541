#pragma once
// Marks that tell a project's prune another project reaches its audio folder through a link.
//
// Design note: why a prune never deletes a copy that another project names.
// The prune (PruneUnnamedCopies) weighs the names of one project: its saved files, all in its own
// folder, and its open session. Another project can name a copy of this folder only by reaching
// the folder through a link, its own "Audio" (or "Backups/Audio") leading here; its saved files
// lie elsewhere and are never read. So:
// - a project whose audio folder is a link prunes nothing in it: the folder may be shared;
// - such a project marks the folder its link leads to, each time the program opens, saves or
//   leaves it: ".qv-linked-from.<hash of the link's path>" in that folder, holding the path of the
//   link. Only a real folder named "Audio" is marked, the only kind a prune removes from; the mark
//   is written whole under a temporary name and renamed into place, never through a link;
// - the owner's prune reads the marks of its audio folders before it deletes anything, and keeps
//   every copy, saying why, while one mark's link still leads to the folder, while the project of
//   a mark cannot be looked at (a drive taken away: its names may still count), and while a mark
//   cannot be read. A mark whose link now is a real folder, leads elsewhere or is gone from a
//   project folder that is there is past, and counts no more.
// What no mark covers: a link made and never opened in this program since; nothing here can know
// of it.

#include <string>

// When linkPath (an absolute path) is a link to a real folder named "Audio", marks that folder as
// reached from linkPath. False when it had to be marked and could not be (said on standard output).
bool MarkLinkedAudioFolder(const std::string& linkPath);

// Why the copies in the real audio folder at folder must stay for another project, for the user;
// empty when no mark there counts.
std::string WhyAudioFolderIsShared(const std::string& folder);
