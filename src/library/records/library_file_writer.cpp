/*
 * Turns a palette into the text of its library file and puts that text on disk. The text is built
 * whole in memory, header first and then one line per row, so a palette that cannot be stored is
 * turned down before the disk is touched. Both text builders share one header routine and one row
 * format, which lets lines formatted earlier be joined to a fresh header. Saving first has a file
 * that was read damaged kept aside, then replaces it through the atomic write. No state is kept
 * between calls.
 */
#include "library/records/library_file_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/damaged_files.h"
#include "foundation/file_helpers.h"
#include "foundation/text_helpers.h"

namespace {

// CR counts as well as LF: the reader takes a CR before the LF as part of the line end, so a value
// ending in one would not come back whole.
bool HoldsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value, int base = 10) {
    // A 64-bit integer in base 10 takes at most 20 characters, sign included, so the conversion
    // cannot run out of room and its error code is not looked at. A small base would need a larger
    // buffer: base 2 can take 64 digits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    out.append(buffer, result.ptr);
}

// "%g" with six significant digits; the analysis gives finite values, and anything else is written
// as 0 so the file never holds a value that would poison a reader.
void AppendFloat(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out.push_back('0');
        return;
    }
    char buffer[32];
    // to_chars ignores the locale, so the decimal point is a '.' everywhere. Six digits do not
    // keep every float exactly: 44100 is written as "44100", but 1234567 as "1.23457e+06".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

// "%016llx".
void AppendHash(std::string& out, std::uint64_t value) {
    char buffer[16];
    static const char kHex[] = "0123456789abcdef";
    // Filled from the last digit back, lowest four bits first; the rounds left over once the value
    // is used up write the leading zeros. 0x2f gives fourteen zeros and then "2f".
    for (int i = 15; i >= 0; --i) {
        buffer[i] = kHex[value & 0xF];
        value >>= 4;
    }
    out.append(buffer, sizeof buffer);
}

// The value goes in unescaped, so the caller must have ruled out line breaks.
void AppendHeader(std::string& out, std::string_view prefix, std::string_view value) {
    out.append(prefix);
    out.append(value);
    out.push_back('\n');
}

// The reader finds columns by position, so the order here is the file format: adding, moving or
// dropping a column needs a new schema and a matching reader. Each column but the last is followed
// by a tab, and the texts are escaped so that their own tabs and line breaks cannot shift the
// columns.
void AppendRow(std::string& out, const LibraryFile& row) {
    const auto tab = [&out]() { out.push_back('\t'); };
    const auto number = [&](float value) {
        AppendFloat(out, value);
        tab();
    };
    out.append(EscapeTsvField(row.path));
    tab();
    out.append(EscapeTsvField(row.name));
    tab();
    number(row.duration);
    number(row.sampleRate);
    AppendInteger(out, row.channels);
    tab();
    AppendInteger(out, row.bits);
    tab();
    for (const float energy : row.bandEnergy) number(energy);
    number(row.weight);
    number(row.highRatio);
    number(row.bandCentre);
    number(row.peakToRmsDb);
    number(row.peakPos);
    number(row.zeroCrossRate);
    number(row.crestDb);
    number(row.rmsDb);
    number(row.temporalCentroid);
    number(row.spectralFlux);
    number(row.pitchHz);
    AppendInteger(out, row.midiNote);
    tab();
    number(row.pitchCents);
    number(row.pitchConfidence);
    number(row.flatness);
    number(row.harmonicRatio);
    number(row.onsetPos);
    number(row.riseTime);
    // The id column is raw; an id that would split the row cannot be one the registry gave out.
    if (row.fileId.find_first_of("\t\r\n") == std::string::npos) out.append(row.fileId);
    // Written even when the id was left out: column 30 is then empty and the hash stays column 31.
    tab();
    AppendHash(out, row.hash);
    tab();
    AppendInteger(out, row.size);
    tab();
    AppendInteger(out, row.mtime);
    tab();
    // In decimal, unlike the content hash above, which is in hex.
    AppendInteger(out, row.groupHash);
    tab();
    AppendInteger(out, row.layoutClass);
    tab();
    AppendInteger(out, row.interpret);
    tab();
    number(row.inharmonicity);
    out.append(EscapeTsvField(row.description));
    tab();
    out.append(EscapeTsvField(row.tags));
    out.push_back('\n');
}

}  // namespace

bool IsSafePaletteName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast keeps names with UTF-8 letters valid.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

std::string LibraryFilePath(const std::string& dataFolder, std::string_view paletteName) {
    // "data" and "Doors" give "data/Doors.qvlib"; "a/b" gives an empty path.
    if (dataFolder.empty() || !IsSafePaletteName(paletteName)) return {};
    std::string path = dataFolder;
    path.push_back('/');
    path.append(paletteName);
    path.append(kLibraryFileExtension);
    return path;
}

namespace {

// The header lines of the palette with `rowCount` as its row count; false (and `out` empty) when a
// header value holds a line break.
bool BuildLibraryFileHeader(const LibraryPalette& palette, std::size_t rowCount, std::size_t rowBytes,
                            std::string& out) {
    // Cleared before the checks, so a false return leaves no text of an earlier call behind.
    out.clear();
    if (HoldsLineBreak(palette.folder)) return false;
    for (const std::string& name : palette.previousName) {
        if (HoldsLineBreak(name)) return false;
    }
    // 1024 bytes are set aside for the header. This only saves reallocations; a long list of
    // former names still fits, as the string grows.
    out.reserve(1024 + rowBytes);
    out.append(kLibraryFileVersionPrefix);
    AppendInteger(out, kLibraryFileSchema);
    out.push_back('\n');
    AppendHeader(out, "# folder: ", palette.folder);
    out.append("# files: ");
    // The reader compares this count with the rows it reads and reports the file as damaged when
    // they differ.
    AppendInteger(out, rowCount);
    out.push_back('\n');
    // From here on a line is written only for a value other than the default. The reader sets just
    // the header fields it finds, so a missing line leaves the palette's own value, which is 0 or
    // false in a new palette.
    if (palette.scanned > 0) {
        out.append("# scanned: ");
        AppendInteger(out, palette.scanned);
        out.push_back('\n');
    }
    if (palette.savedPalette) out.append("# savedPalette: 1\n");
    if (palette.paletteInterpret != 0) {
        out.append("# paletteInterpret: ");
        AppendInteger(out, palette.paletteInterpret);
        out.push_back('\n');
    }
    if (palette.mmDisableGrouping) out.append("# mmDisableGrouping: 1\n");
    for (const std::string& name : palette.previousName) AppendHeader(out, "# previousName: ", name);
    return true;
}

}  // namespace

void AppendLibraryFileRow(const LibraryFile& row, std::string& out) { AppendRow(out, row); }

bool BuildLibraryFileText(const LibraryPalette& palette, std::string& out) {
    // The numbers of a row mostly take less than 400 bytes; the texts grow only where escaped.
    std::size_t estimate = 0;
    for (const LibraryFile& row : palette.files) {
        estimate += 400 + row.path.size() + row.name.size() + row.description.size() + row.tags.size();
    }
    if (!BuildLibraryFileHeader(palette, palette.files.size(), estimate, out)) return false;
    for (const LibraryFile& row : palette.files) AppendRow(out, row);
    return true;
}

bool BuildLibraryFileTextFromRows(const LibraryPalette& palette, std::size_t rowCount, std::string_view rowText,
                                  std::string& out) {
    // rowText is not inspected: two lines passed with a rowCount of 3 would make a file that its
    // next read reports as damaged.
    if (!BuildLibraryFileHeader(palette, rowCount, rowText.size(), out)) return false;
    out.append(rowText);
    return true;
}

bool SaveLibraryFile(const LibraryPalette& palette, const std::string& path) {
    std::string text;
    // When the text cannot be built, && stops here and the file at path is not touched.
    return BuildLibraryFileText(palette, text) && SaveLibraryFileText(text, path);
}

bool SaveLibraryFileText(const std::string& text, const std::string& path) {
    std::string kept;
    std::string error;
    // Must come before the write, which replaces the file at this path and with it the rows the
    // damaged read could not take in.
    if (!KeepAsideIfReadDamaged(path, kept, error)) {
        std::printf("[Library] Could not keep the damaged library file %s aside: %s\n", path.c_str(), error.c_str());
        return false;
    }
    if (!kept.empty()) std::printf("[Library] Kept the damaged library file as %s\n", kept.c_str());
    return WriteFileAtomic(path, text);
}
