#pragma once
// The recipe file (".qvrecipe"): one JSON object per recipe, written in full by BuildRecipeFileText
// and read back tolerantly by LoadRecipe, which never fails: whatever it cannot read takes the
// record's default.

#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "project/event_presets.h"

inline constexpr const char* kRecipeExtension = ".qvrecipe";

// The file-name form of the recipe's name: ASCII letters, digits, blank, '-' and '_' kept in order,
// "recipe" when nothing is left. Without the extension.
std::string SanitiseRecipeFileName(const EventPreset& p);

// The whole file text; "gain" and the record's filePath are not stored. Pinned file hashes and sizes
// come from the registry.
std::string BuildRecipeFileText(const EventPreset& p, FileIdRegistry& registry = GetFileIdRegistry());

// Reads the recipe at path; filePath is path. A file that does not open gives the defaults with
// that path; an empty or oversized one gives the defaults without a path. Pinned files are
// registered with the registry, and files without an id get one. damaged, when given, tells
// whether the file was damaged (see NotePresetFileDamage): read as far as it goes, its values that
// could not be read took their defaults.
EventPreset LoadRecipe(const std::string& path, FileIdRegistry& registry = GetFileIdRegistry(),
                       bool* damaged = nullptr);

// Appends LoadRecipe of every ".qvrecipe" and ".json" entry of folder (none when it is empty or
// missing), then sorts out by name (see PresetNameLess). damagedPaths, when given, receives the
// paths of the damaged files in listing order.
void LoadRecipesFolder(const std::string& folder, std::vector<EventPreset>& out,
                       FileIdRegistry& registry = GetFileIdRegistry(),
                       std::vector<std::string>* damagedPaths = nullptr);
