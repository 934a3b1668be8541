#pragma once
// The palette filter text of an event: empty for every palette of the project, "~none~" for none,
// else palette names joined by commas. These are the window-free steps of the filter button's
// popup: which palettes it offers, which are ticked, and the text after a tick changes.

#include <string>
#include <string_view>

struct LibraryPalette;
struct SoundLibrary;

inline constexpr const char* kNoPalettesFilter = "~none~";

// A palette the popup offers: in the project and its folder reachable.
bool IsUsablePalette(const LibraryPalette& palette);

// Whether an item of the filter, blanks trimmed, equals the name byte for byte; empty items are
// skipped. An empty filter names no palette here (the caller treats it as all).
bool PaletteFilterNames(std::string_view filter, std::string_view name);

// Whether the popup ticks the palette: an empty filter ticks every palette.
bool PaletteFilterTicks(std::string_view filter, std::string_view name);

// The filter after palette `clicked` (an index into library.palettes) takes state `ticked`: the
// usable palettes, in library order, ticked afterwards, joined by ","; empty when that is every
// usable palette, "~none~" when it is none. Names in the old filter that are not usable palettes
// drop out.
std::string ToggledPaletteFilter(const SoundLibrary& library, std::string_view oldFilter, int clicked, bool ticked);

// Writes text into a filter buffer of capacity bytes, cut to capacity - 1 bytes without splitting
// a UTF-8 character; a capacity below 1 writes nothing.
void WritePaletteFilter(char* filter, int capacity, std::string_view text);

// The checkbox label "%s  (%d)", or "%s  (%.1fk)" from 1000 files up.
std::string PaletteFilterLabel(const LibraryPalette& palette);
