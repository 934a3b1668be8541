#pragma once
// Liking (pinning) and banning source files: the document operations and their commands.

#include <string>

struct Event;
struct ProjectDocument;

// Adds the file to the event's pinned files unless it is there (byte-exact), with the given id or
// else the file's own (empty when unreadable); pinned follows whether any file is pinned.
void PinEventFile(Event& event, const std::string& path, const std::string& fileId);

// Removes every pinned entry equal to path with its id; pinned follows. Loop and weight lists stay.
void UnpinEventFile(Event& event, const std::string& path);

// Adds the file to the banned files unless it is there, with the given id or else the file's own,
// and mutes every layer that plays it (also when it was banned before).
void BanFile(ProjectDocument& document, const std::string& path, const std::string& fileId);

// Removes every banned entry equal to path with its id. The layers stay muted.
void UnbanFile(ProjectDocument& document, const std::string& path);

// Commands on the open project. An invalid event index or an empty path changes nothing (no
// undo step).
void PinEventFileCommand(int eventIndex, const std::string& path, const std::string& fileId);
void UnpinEventFileCommand(int eventIndex, const std::string& path);
// Also mutes the voices of the muted layers.
void BanFileCommand(const std::string& path, const std::string& fileId);
void UnbanFileCommand(const std::string& path);
