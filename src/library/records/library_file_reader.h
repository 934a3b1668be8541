#pragma once
// Reading library files (".qvlib", format in library_file_writer.h) of every schema from 3 on.
//
// Reading is lenient: a header value that does not parse is ignored, a number of columns 3-29 that
// does not parse reads as 0 and one of the later columns keeps its field's default (so do a layout
// class outside -1..10 and an interpretation outside 0..3), a row without a path is dropped, and
// reading always goes on with the next line. Lines end at LF; a CR before it (a file edited on
// Windows) and a byte-order mark at the start are not part of the text. A file without a version
// line is schema 3; a newer schema than the writer's is read by the writer's rules. Columns by
// schema: 1-29 always; 30 file id, 31 hash and 32 size from 4; 33 mtime from 5; 34 group from 6; 35
// layout class from 7; 36 interpretation from 8; description and tags as two columns from 9
// (before 9 the description is the rest of the line); 37 inharmonicity from 10, before the
// description.
//
// A file read that way is damaged, and its read says so: a line too long or a row without a path
// (dropped); a row that ends before its schema's columns do (before schema 9 the description may be
// missing); a number column or header value that is not one whole number (blanks and a '+' in front
// allowed) or is out of its range; a "# files:" count other than the rows read; text after the last
// line break. A file whose rows would take more memory than the record budget
// (foundation/record_budget.h) is refused unread. A damaged or refused file is noted
// (foundation/damaged_files.h), so that a save over it keeps it aside first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/file_identity.h"
#include "library/records/library_records.h"

// A line longer than this is no row of a library file; it is dropped unread.
inline constexpr std::size_t kMaxLibraryLineBytes = 4u << 20;
// A file larger than this (some millions of rows) is not read: it counts as one that cannot be
// opened.
inline constexpr std::uint64_t kMaxLibraryFileBytes = 1ull << 30;

// The fields of one row, read from the front. A row "a\tb" holds the fields "a" and "b"; after the
// last field the row is exhausted and every further read finds no field.
struct TsvRowStream {
    std::string_view rest;
    bool exhausted = false;
};

// The next field (up to the next tab); false when the row holds no more.
bool NextTsvField(TsvRowStream& row, std::string_view& field);

// Everything the row still holds, tabs included; empty when it is exhausted. Exhausts it.
std::string_view RestOfTsvRow(TsvRowStream& row);

// The next field as a decimal number; a valid number at its start is enough (leading blanks and a
// '+' allowed). 0 when there is no field, it is empty, not a number, out of range or not finite.
float ReadTsvFloat(TsvRowStream& row);
int ReadTsvInt(TsvRowStream& row);

// What a read of a library file found wrong with it.
struct LibraryReadReport {
    bool refused = false;          // too large, or its rows over the record budget: not read
    bool damaged = false;          // read as far as it goes (see above)
    std::size_t rowsRead = 0;      // rows the palette holds after the read
    std::int64_t rowsStated = -1;  // rows its "# files:" line states, -1 when it has none
};

// Reads the file into the palette: its rows are replaced, header fields found in the file are set,
// the other palette fields are kept. Rows with a file id register it with `registry`. The name
// becomes the path's stem, and the rows are regrouped into multi-mono sets (or ungrouped when the
// palette says so). False when the file cannot be opened or is refused (the palette is then
// unchanged); otherwise true when the palette ends with a row or a folder. report, when given, says
// what was wrong with the file; a damaged or refused file is also printed as a "[Library]" line.
bool LoadLibraryFile(const std::string& path, LibraryPalette& palette,
                     FileIdRegistry& registry = GetFileIdRegistry(), LibraryReadReport* report = nullptr);

// Whether the rows of a text are read on several threads. kAuto spreads a large text over the CPUs
// the process may use; kAlways spreads any text, in small pieces (for tests); kNever reads on the
// calling thread. The result is the same in every case.
enum class LibraryReadThreads { kAuto, kAlways, kNever };

// Reads library-file text held in memory exactly as LoadLibraryFile reads a file's bytes, except
// that the palette's name is left alone and nothing is noted. True when the palette ends with a row
// or a folder.
bool ReadLibraryText(std::string_view text, LibraryPalette& palette, FileIdRegistry& registry = GetFileIdRegistry(),
                     LibraryReadReport* report = nullptr, LibraryReadThreads threads = LibraryReadThreads::kAuto);

// One line for the user about what the report found wrong with the file at path (named by its file
// name, with the rows read); empty for a healthy file.
std::string DescribeLibraryReadProblem(const std::string& path, const LibraryReadReport& report);
