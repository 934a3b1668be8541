#pragma once
// What recipe and chain files have in common: the file name made from the record's name, the folder
// listing, the size-capped read, the version line for files from a newer program, and the write that
// never lets one record's file replace another's.
//
// Two names can reduce to the same file name ("Door/Slam" and "DoorSlam"). A save replaces an
// existing file only when that file holds a record of the very same name; otherwise the name gets a
// number (" 2", " 3", ...) until it names a free file or the record's own, so saving never destroys
// a different record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_reader.h"

// Recipe and chain files above this size, and empty ones, are not read.
constexpr std::uint64_t kMaxPresetFileBytes = 64ull * 1024 * 1024;
// The format version this build writes and reads fully.
constexpr int kPresetFormatVersion = 1;

// Keeps only the ASCII letters, digits, blanks, '-' and '_' of name, in order; an empty result
// becomes fallback.
std::string SanitisePresetFileStem(std::string_view name, std::string_view fallback);

// Name order of the lists: ASCII letters compared without regard to case, other bytes as they are.
bool PresetNameLess(std::string_view a, std::string_view b);

enum class PresetFileRead : int { Ok = 0, CannotOpen = 1, OutOfRange = 2 };

// Reads a recipe or chain file whole. A file of 0 bytes or over kMaxPresetFileBytes is OutOfRange
// and is not read.
PresetFileRead ReadPresetFileText(const std::string& path, std::string& text);

// The line that tells the user the recipe or chain file named name was read damaged.
std::string DescribeDamagedPresetFile(std::string_view name);

// Ends the read of a recipe or chain file: a file that was damaged (its text not one well-formed
// JSON value, or a value of the wrong type, see JsonTypeCheck) is noted, so that a save over it
// keeps it aside first (foundation/damaged_files.h), and a "[Recipe]" or "[Chain]" line (kind) says
// so. damaged, when given, receives whether it was.
void NotePresetFileDamage(const char* kind, const std::string& path, bool wasDamaged, bool* damaged);

// The format version a parsed file declares: "formatVersion" when it is a number, else "version"
// when that is one, else 0. Prints the newer-version line on standard error when it is above
// kPresetFormatVersion; kind is "Recipe" or "Chain".
int CheckPresetFormatVersion(const JsonValue& root, const char* kind, const std::string& path);

// The entries directly in folder whose extension is exactly extension or ".json", in listing order.
// A missing folder or one that cannot be listed gives what could be listed (possibly nothing).
std::vector<std::string> ListPresetFiles(const std::string& folder, std::string_view extension);

// Appends load(path, &damaged) for every entry ListPresetFiles gives; damagedPaths, when given,
// receives the paths of the files whose load said they were damaged, in listing order.
template <typename Record, typename Load>
void LoadPresetFolder(const std::string& folder, std::string_view extension, std::vector<Record>& out, Load&& load,
                      std::vector<std::string>* damagedPaths) {
    for (const std::string& path : ListPresetFiles(folder, extension)) {
        bool damaged = false;
        out.push_back(load(path, &damaged));
        if (damaged && damagedPaths) damagedPaths->push_back(path);
    }
}

// The "name" member of a recipe or chain file, cut as the records cut it; empty when unreadable.
std::string ReadStoredPresetName(const std::string& path);

// Writes text as the file of the record called name: folder (created with its parents) joined with
// stem and extension, or with a numbered stem when that file holds another record (see above). A
// file it replaces that was read damaged is kept aside first. On success path is the file written;
// on failure error says why and nothing is replaced.
bool WritePresetFile(const std::string& folder, const std::string& stem, std::string_view extension,
                     std::string_view name, std::string_view text, std::string& path, std::string& error);
