#pragma once
// The library file (".qvlib"): one palette per file in the data folder, named after the palette.
// "# " header lines (schema, folder, row count, scan time, flags, former names), then one LF-ended
// row per sound: 39 tab-separated columns in the order of LibraryFile's stored fields, text columns
// escaped with EscapeTsvField, floats with six significant digits in the "C" locale, the content
// hash as 16 lower-case hex digits. Header values are written raw, so a value holding a line break
// cannot be stored. The reader is library_file_reader.h.

#include <string>
#include <string_view>

#include "library/records/library_records.h"

// The first header line is this prefix followed by the schema number.
inline constexpr std::string_view kLibraryFileVersionPrefix = "# Quorvane SFX Library v";
// The schema the writer writes and the newest the reader knows.
inline constexpr int kLibraryFileSchema = 10;
inline constexpr std::string_view kLibraryFileExtension = ".qvlib";

// False for a name that cannot be a file stem inside the data folder: empty, ".", "..", or holding
// '/', '\\' or a control character (bytes below 0x20 and 0x7F).
bool IsSafePaletteName(std::string_view name);

// dataFolder + "/" + name + ".qvlib"; empty when the data folder is empty or the name is not safe.
// Every path of a palette's file is made here, so no name can lead out of the data folder.
std::string LibraryFilePath(const std::string& dataFolder, std::string_view paletteName);

// The whole file text of the palette into `out`. False (and `out` empty) when the folder or a former
// name holds a line break, which would turn the rest of that header line into a row.
bool BuildLibraryFileText(const LibraryPalette& palette, std::string& out);

// One row's line (its line break included) as BuildLibraryFileText writes it, appended to `out`.
void AppendLibraryFileRow(const LibraryFile& row, std::string& out);

// BuildLibraryFileText for rows whose lines are built already: the palette's header with `rowCount`
// as its row count (its own rows are not looked at), then `rowText`, which holds that many lines
// made by AppendLibraryFileRow. So a file saved again and again as it grows formats each row once.
bool BuildLibraryFileTextFromRows(const LibraryPalette& palette, std::size_t rowCount, std::string_view rowText,
                                  std::string& out);

// Writes the palette's file through the atomic write; false when the text cannot be built or the
// write fails, and then the previous file is untouched. A file that was read damaged is kept aside
// first (foundation/damaged_files.h); when it cannot be, nothing is written and the result is false.
// Takes no lock: the caller owns the palette.
bool SaveLibraryFile(const LibraryPalette& palette, const std::string& path);

// SaveLibraryFile for a text BuildLibraryFileText or BuildLibraryFileTextFromRows made.
bool SaveLibraryFileText(const std::string& text, const std::string& path);
