// Arbitrary bytes as a library file: reading must never crash or hang, every row must hold a path
// and values inside their ranges, the palette must describe itself, and what is written from the
// result must read back to the same text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/file_identity.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/words/palette_description.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckRows(const LibraryPalette& palette) {
    Check(palette.paletteInterpret >= 0 && palette.paletteInterpret <= 3);
    for (const LibraryFile& row : palette.files) {
        Check(!row.path.empty());
        Check(row.channels >= 0 && row.channels <= 64);
        Check(row.layoutClass >= -1 && row.layoutClass <= 10);
        Check(row.interpret >= 0 && row.interpret <= 3);
        const float values[] = {row.duration, row.sampleRate, row.weight, row.rmsDb, row.pitchHz,
                                row.inharmonicity, row.riseTime, row.bandEnergy[0], row.bandEnergy[4]};
        for (const float value : values) Check(std::isfinite(value));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileIdRegistry registry;
    LibraryPalette palette = InitLibraryPalette();
    ReadLibraryText(std::string_view(reinterpret_cast<const char*>(data), size), palette, registry);
    CheckRows(palette);
    DescribeLibrary(palette);

    std::string written;
    if (!BuildLibraryFileText(palette, written)) return 0;
    LibraryPalette again = InitLibraryPalette();
    ReadLibraryText(written, again, registry);
    CheckRows(again);
    Check(again.files.size() == palette.files.size());
    std::string rewritten;
    Check(BuildLibraryFileText(again, rewritten));
    Check(rewritten == written);
    return 0;
}
