#pragma once
// The SAVE PALETTE view's model: the sounds the open project uses, grouped by the recipe of the event
// that uses them, each group with a tick; and saving the ticked groups as a new palette.

#include <string>
#include <unordered_set>
#include <vector>

struct AppState;
struct ProjectDocumentFields;
struct SoundLibrary;

// Parallel lists, one entry per group in the order the groups were met; `placed` keeps every path
// in one group only.
struct SavePaletteGroups {
    std::vector<std::string> name;
    std::vector<std::vector<std::string>> files;  // in the order found
    std::vector<int> count;
    std::vector<bool> checked;
    std::unordered_set<std::string> placed;
};

inline constexpr const char* kUnassignedGroup = "Unassigned";

// Adds path to the group of the recipe (`presetName`) of event eventIndex, or to "Unassigned" when
// the index is not an event or the event has no recipe; a new group is appended, ticked. An empty
// path and a path already placed are ignored.
void AddSoundToPaletteGroup(SavePaletteGroups& groups, const ProjectDocumentFields& document, const std::string& path,
                            int eventIndex);

// Fills the groups from the document: every layer's source (unless it is a placeholder) and its
// alloy sources, then every event's pinned Clip file and pinned files; then names the "Unassigned"
// group by its content (NameGroupByContent).
void CollectSavePaletteGroups(SavePaletteGroups& groups, const ProjectDocumentFields& document);

// The name of a group of unassigned sounds: the three category words most often found in the files'
// names, most frequent first, joined with ", " (equal counts keep the order first met); "Project
// Sounds" when no name holds one.
std::string NameGroupByContent(const std::vector<std::string>& files);

// The sound files of the ticked groups, group by group, and their number.
std::vector<std::string> CheckedGroupFiles(const SavePaletteGroups& groups);
int CheckedGroupFileCount(const SavePaletteGroups& groups);

// The base name of the new palette from the ticked groups other than "Unassigned": none gives "",
// one its name, two "A + B", more "A + n more".
std::string SavePaletteBaseName(const SavePaletteGroups& groups);

// Saves the ticked groups as a palette (SaveSelectionAsPalette, which makes the name safe and
// unique). With at least one sound the new card is put into rename and `message` reads
// "%s: %d files"; else it reads "No valid audio files found.". Returns the sounds saved.
int SaveCheckedGroupsAsPalette(AppState& app, SoundLibrary& library, const SavePaletteGroups& groups,
                               const std::string& projectPath, std::string& message);
