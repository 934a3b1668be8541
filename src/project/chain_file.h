#pragma once
// Chains: saved groups of events, each with its design and its time after the group's earliest
// event, kept as ".qvchain" files. BuildChainFileText writes one; LoadChain reads one tolerantly and
// never fails.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_identity.h"
#include "project/event.h"
#include "project/event_presets.h"

inline constexpr const char* kChainExtension = ".qvchain";

// Events a chain file gives at most; the rest of a larger file is not read.
constexpr std::size_t kMaxChainEvents = 10000;

struct ChainEvent {
    EventPreset preset;       // the design; its name stays empty and its syncOffset 0
    float relTime = 0.0f;     // seconds after the chain's earliest event
    float syncOffset = 0.0f;  // seconds
    bool hero = false;
    bool alloy = false;
};

struct Chain {
    char name[64] = {};
    std::vector<ChainEvent> events;
    std::string filePath;     // the file it was read from
};

// The file-name form of a chain name: as a recipe's, "group" when nothing is left. Without the
// extension.
std::string SanitiseChainFileName(std::string_view name);

// The whole file text of the listed events (indices outside events are left out), in the order of
// indices, their times relative to the earliest of them.
std::string BuildChainFileText(std::string_view name, const std::vector<Event>& events,
                               const std::vector<int>& indices, FileIdRegistry& registry = GetFileIdRegistry());

// Reads the chain at path; filePath is path. A file that does not open gives an empty chain with
// that path; an empty or oversized one an empty chain without a path. damaged, when given, tells
// whether the file was damaged (see NotePresetFileDamage) or holds more events than are read.
Chain LoadChain(const std::string& path, FileIdRegistry& registry = GetFileIdRegistry(), bool* damaged = nullptr);

// Appends LoadChain of every ".qvchain" and ".json" entry of folder (none when it is empty or
// missing). damagedPaths, when given, receives the paths of the damaged files in listing order.
void LoadChainsFolder(const std::string& folder, std::vector<Chain>& out,
                      FileIdRegistry& registry = GetFileIdRegistry(),
                      std::vector<std::string>* damagedPaths = nullptr);

// Sorts chains by name (see PresetNameLess).
void SortChainsByName(std::vector<Chain>& chains);

// The group name a chain placed into these events gets: its own name while no event's group has
// it, else the first free "name n" for n = 2, 3, ... (byte-exact comparison). The result has at most
// 63 bytes: the name is cut, at a whole UTF-8 sequence, to leave room for the number.
std::string UniqueChainGroupName(const std::vector<Event>& events, std::string_view name);

// The event a chain event becomes when the chain is placed at t under group: an initial event with
// the design, the time t + relTime (held to the project limit), the flags and the group. A Clip is
// pinned and locked with its region but without its file id or clip weight; a Bed keeps its files
// and lists; every other shape is unlocked.
Event MakeChainedEvent(const ChainEvent& c, float t, const std::string& group);
