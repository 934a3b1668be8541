#pragma once
// The colours of the main window: one palette of packed colours that every panel reads by entry
// number, filled for one of seven themes, and the fixed colours of event kinds, weights and tracks.
// Colours are packed 0xAABBGGRR (red in the lowest byte, alpha on top), the UI library's format.
// UI thread only.

#include <array>
#include <cstdint>

inline constexpr int kThemePaletteSize = 76;
inline constexpr int kThemeCount = 7;

// The palette (`ThemePalette`, app/state/globals.h): before any theme is applied it holds the start-up
// colours, which differ slightly from theme 0.

// Stores theme in the application state whatever its value; for 0..6 writes that theme's colours.
// Themes 3 to 6 leave entry 10 (the work-area band) as it was. Any other index changes no colour.
void SetThemePalette(int theme);

// Puts the start-up colours back (the state of the palette before any theme was applied).
void ResetThemePalette();

// (alpha << 24) | (rgb & 0xFFFFFF); alpha is taken modulo 256.
uint32_t ColorWithAlpha(uint32_t rgb, int alpha);

// A colour written 0xRRGGBB in the packed form (red in the lowest byte), alpha 0.
uint32_t PackRgb(uint32_t rrggbb);

// The palette entry with its alpha replaced; an entry outside the palette gives transparent black.
uint32_t PaletteColor(int entry, int alpha);

// The colour of an event kind (EventShape 0..6; any other value grey) with the given alpha.
uint32_t EventKindColor(int shape, int alpha);

// The colour of a weight 0..1 on the low-middle-high ramp of the application state, alpha 0xC8.
uint32_t WeightColor(float weight);

// One of the 13 track colours (alpha 0xC8 included); any index wraps, negative ones too.
uint32_t GetTrackPaletteColor(int index);
