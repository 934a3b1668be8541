/*
 * Reads and rewrites the comma-separated text that says which palettes an event draws from. A
 * toggle works out the tick of each usable palette from the old text and builds the new text from
 * scratch, and a separate step copies text into a fixed buffer. The two special texts, empty for
 * all and the none marker, must stay distinct throughout.
 */
#include "app/edit/palette_filter_text.h"

#include <cstdio>
#include <cstring>

#include "foundation/fixed_text.h"
#include "foundation/text_helpers.h"
#include "library/records/sound_library.h"

bool IsUsablePalette(const LibraryPalette& palette) { return palette.inProject && !palette.folderMissing; }

bool PaletteFilterNames(std::string_view filter, std::string_view name) {
    // In "Kick, Snare" the first comma is at 4, so the next item starts at 5 and its blank is
    // trimmed. The end of the text acts as a last comma, and start then passes the size, which
    // ends the loop.
    for (std::size_t start = 0; start <= filter.size();) {
        std::size_t comma = filter.find(',', start);
        if (comma == std::string_view::npos) comma = filter.size();
        const std::string item = TrimWhitespace(filter.substr(start, comma - start));
        if (!item.empty() && item == name) return true;
        start = comma + 1;
    }
    return false;
}

bool PaletteFilterTicks(std::string_view filter, std::string_view name) {
    return filter.empty() || PaletteFilterNames(filter, name);
}

std::string ToggledPaletteFilter(const SoundLibrary& library, std::string_view oldFilter, int clicked, bool ticked) {
    std::string joined;
    bool every = true;
    for (std::size_t i = 0; i < library.palettes.size(); ++i) {
        const LibraryPalette& palette = library.palettes[i];
        if (!IsUsablePalette(palette)) continue;
        // The clicked palette takes its new state, while the others keep what the old filter says.
        const bool on = static_cast<int>(i) == clicked ? ticked : PaletteFilterTicks(oldFilter, palette.name);
        if (!on) {
            every = false;
            continue;
        }
        if (!joined.empty()) joined += ',';
        joined += palette.name;
    }
    // With A, B and C usable, unticking B gives "A,C", and ticking it again gives the empty text.
    // With no usable palette the result is empty as well.
    if (every) return std::string();
    // Nothing ticked must not read back as the empty filter, which means every palette.
    return joined.empty() ? std::string(kNoPalettesFilter) : joined;
}

void WritePaletteFilter(char* filter, int capacity, std::string_view text) {
    if (!filter || capacity < 1) return;
    const std::size_t n = FixedTextCut(text, static_cast<std::size_t>(capacity) - 1);
    // An empty view may hold a null pointer, which memcpy must not receive even for 0 bytes.
    if (n) std::memcpy(filter, text.data(), n);
    filter[n] = '\0';
}

std::string PaletteFilterLabel(const LibraryPalette& palette) {
    char count[32];
    const std::size_t files = palette.files.size();
    // 999 files show as "(999)" and 1500 as "(1.5k)".
    if (files >= 1000) {
        std::snprintf(count, sizeof count, "  (%.1fk)", static_cast<double>(files) / 1000.0);
    } else {
        std::snprintf(count, sizeof count, "  (%d)", static_cast<int>(files));
    }
    return palette.name + count;
}
