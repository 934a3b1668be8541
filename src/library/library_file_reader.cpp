#include "library/library_file_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/text_helpers.h"
#include "library/library_file_writer.h"
#include "library/multi_mono_groups.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the standard decimal conversions start reading: after leading blanks and one '+'.
std::string_view NumberStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    text.remove_prefix(i);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return {};  // one sign only
    }
    return text;
}

// The integer at the start of the text; false when there is none or it does not fit. An unsigned
// type takes no sign.
template <typename Integer>
bool ParseLeadingInteger(std::string_view text, Integer& value, int base = 10) {
    text = NumberStart(text);
    Integer parsed{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (result.ec != std::errc()) return false;
    value = parsed;
    return true;
}

bool ParseLeadingFloat(std::string_view text, float& value) {
    text = NumberStart(text);
    float parsed = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Reads the next field into `value` when it parses; otherwise `value` keeps what it holds.
template <typename Integer>
void ReadOptionalInteger(TsvRowStream& row, Integer& value, int base = 10) {
    std::string_view field;
    if (NextTsvField(row, field)) ParseLeadingInteger(field, value, base);
}

// The same for a number that must lie in [low, high] to be taken.
void ReadOptionalInRange(TsvRowStream& row, std::int32_t& value, std::int32_t low, std::int32_t high) {
    std::int32_t parsed = value;
    ReadOptionalInteger(row, parsed);
    if (parsed >= low && parsed <= high) value = parsed;
}

std::string ReadTextField(TsvRowStream& row) {
    std::string_view field;
    return NextTsvField(row, field) ? UnescapeTsvField(field) : std::string();
}

struct LibraryReadContext {
    LibraryPalette& palette;
    FileIdRegistry& registry;
    int schema = 3;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

void ReadHeaderLine(LibraryReadContext& context, std::string_view line) {
    LibraryPalette& palette = context.palette;
    const auto value = [&line](std::string_view prefix) { return line.substr(prefix.size()); };
    if (StartsWith(line, kLibraryFileVersionPrefix)) {
        ParseLeadingInteger(value(kLibraryFileVersionPrefix), context.schema);
        palette.schema = context.schema;
    } else if (StartsWith(line, "# folder: ")) {
        palette.folder = std::string(value("# folder: "));
    } else if (StartsWith(line, "# scanned: ")) {
        ParseLeadingInteger(value("# scanned: "), palette.scanned);
    } else if (StartsWith(line, "# savedPalette: ")) {
        palette.savedPalette = true;
    } else if (StartsWith(line, "# paletteInterpret: ")) {
        std::int32_t interpret = 0;
        if (ParseLeadingInteger(value("# paletteInterpret: "), interpret) && interpret >= 0 && interpret <= 3) {
            palette.paletteInterpret = interpret;
        }
    } else if (StartsWith(line, "# mmDisableGrouping: ")) {
        palette.mmDisableGrouping = true;
    } else if (StartsWith(line, "# previousName: ")) {
        palette.previousName.emplace_back(value("# previousName: "));
    }
}

void ReadRow(LibraryReadContext& context, std::string_view line) {
    TsvRowStream stream{line};
    std::string path = ReadTextField(stream);
    if (path.empty()) return;
    std::vector<LibraryFile>& files = context.palette.files;
    LibraryFile& row = files.emplace_back(InitLibraryFile());
    row.path = std::move(path);
    row.name = ReadTextField(stream);
    row.duration = ReadTsvFloat(stream);
    row.sampleRate = ReadTsvFloat(stream);
    row.channels = std::clamp(ReadTsvInt(stream), 0, 64);
    row.bits = ReadTsvInt(stream);
    for (float& energy : row.bandEnergy) energy = ReadTsvFloat(stream);
    row.weight = ReadTsvFloat(stream);
    row.highRatio = ReadTsvFloat(stream);
    row.bandCentre = ReadTsvFloat(stream);
    row.peakToRmsDb = ReadTsvFloat(stream);
    row.peakPos = ReadTsvFloat(stream);
    row.zeroCrossRate = ReadTsvFloat(stream);
    row.crestDb = ReadTsvFloat(stream);
    row.rmsDb = ReadTsvFloat(stream);
    row.temporalCentroid = ReadTsvFloat(stream);
    row.spectralFlux = ReadTsvFloat(stream);
    row.pitchHz = ReadTsvFloat(stream);
    row.midiNote = ReadTsvInt(stream);
    row.pitchCents = ReadTsvFloat(stream);
    row.pitchConfidence = ReadTsvFloat(stream);
    row.flatness = ReadTsvFloat(stream);
    row.harmonicRatio = ReadTsvFloat(stream);
    row.onsetPos = ReadTsvFloat(stream);
    row.riseTime = ReadTsvFloat(stream);

    const int schema = context.schema;
    if (schema >= 4) {
        std::string_view field;
        if (NextTsvField(stream, field)) row.fileId = std::string(field);
        ReadOptionalInteger(stream, row.hash, 16);
        ReadOptionalInteger(stream, row.size);
    }
    if (schema >= 5) ReadOptionalInteger(stream, row.mtime);
    if (schema >= 6) ReadOptionalInteger(stream, row.groupHash);
    if (schema >= 7) ReadOptionalInRange(stream, row.layoutClass, kLayoutUndetermined, kLayoutAmbisonic);
    if (schema >= 8) ReadOptionalInRange(stream, row.interpret, 0, 3);
    if (schema >= 10) row.inharmonicity = ReadTsvFloat(stream);
    if (schema >= 9) {
        row.description = ReadTextField(stream);
        row.tags = UnescapeTsvField(RestOfTsvRow(stream));
    } else {
        row.description = UnescapeTsvField(RestOfTsvRow(stream));
    }
}

void ReadLine(LibraryReadContext& context, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    if (line.front() == '#') {
        ReadHeaderLine(context, line);
    } else {
        ReadRow(context, line);
    }
}

// Registers the ids of the rows in order, as RegisterFileRef would one by one, taking the registry's
// lock once per batch of rows: a large library neither pays for a lock per row nor keeps the lock
// from other threads for the whole list.
void RegisterRowIds(const std::vector<LibraryFile>& rows, FileIdRegistry& registry) {
    constexpr std::size_t kRowsPerLock = 4096;
    for (std::size_t begin = 0; begin < rows.size(); begin += kRowsPerLock) {
        const std::size_t end = std::min(rows.size(), begin + kRowsPerLock);
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (std::size_t i = begin; i < end; ++i) {
            const LibraryFile& row = rows[i];
            if (!row.fileId.empty()) RegisterFileRefLocked(registry, row.fileId, row.path, row.hash, row.size);
        }
    }
}

// Hands each line of the text to the reader; a line longer than kMaxLibraryLineBytes is dropped.
void ReadLines(LibraryReadContext& context, std::string_view text) {
    if (StartsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // Reserving for every line saves regrowing a large list of rows. A real row takes more than 64
    // bytes, so a text of short or empty lines reserves no more than its size suggests, and no text
    // reserves more than a million rows ahead.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    context.palette.files.reserve(std::min({lines, text.size() / 64 + 1, std::size_t{1} << 20}));
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (end <= kMaxLibraryLineBytes) ReadLine(context, text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    RegisterRowIds(context.palette.files, context.registry);
}

// Ends a read: the rows are regrouped, or ungrouped when the palette asks for that.
bool FinishLibraryRead(LibraryPalette& palette) {
    if (palette.mmDisableGrouping) {
        for (LibraryFile& row : palette.files) {
            row.groupHash = 0;
            row.groupChannel = -1;
        }
    } else {
        GroupMultiMonoFiles(palette.files);
    }
    return !palette.files.empty() || !palette.folder.empty();
}

}  // namespace

bool NextTsvField(TsvRowStream& row, std::string_view& field) {
    if (row.exhausted) return false;
    const std::size_t tab = row.rest.find('\t');
    if (tab == std::string_view::npos) {
        field = row.rest;
        row.rest = {};
        row.exhausted = true;
        return true;
    }
    field = row.rest.substr(0, tab);
    row.rest.remove_prefix(tab + 1);
    return true;
}

std::string_view RestOfTsvRow(TsvRowStream& row) {
    if (row.exhausted) return {};
    const std::string_view rest = row.rest;
    row.rest = {};
    row.exhausted = true;
    return rest;
}

float ReadTsvFloat(TsvRowStream& row) {
    std::string_view field;
    float value = 0.0f;
    if (NextTsvField(row, field)) ParseLeadingFloat(field, value);
    return value;
}

int ReadTsvInt(TsvRowStream& row) {
    int value = 0;
    ReadOptionalInteger(row, value);
    return value;
}

bool ReadLibraryText(std::string_view text, LibraryPalette& palette, FileIdRegistry& registry) {
    palette.files.clear();
    LibraryReadContext context{palette, registry};
    ReadLines(context, text);
    return FinishLibraryRead(palette);
}

bool LoadLibraryFile(const std::string& path, LibraryPalette& palette, FileIdRegistry& registry) {
    std::string text;
    const FileReadStatus status = ReadWholeFile(path, kMaxLibraryFileBytes, text);
    if (status == FileReadStatus::TooLarge) {
        std::printf("[Library] Library file too large to read: %s\n", path.c_str());
    }
    if (status != FileReadStatus::Ok) return false;
    palette.files.clear();
    LibraryReadContext context{palette, registry};
    ReadLines(context, text);
    text.clear();
    text.shrink_to_fit();
    palette.name = PathStem(path);
    return FinishLibraryRead(palette);
}
