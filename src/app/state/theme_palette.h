#pragma once
// The colours of the main window: one palette of packed colours that every panel reads by entry
// number, filled for one of seven themes, and the fixed colours of event kinds, weights and tracks.
// Colours are packed 0xAABBGGRR (red in the lowest byte, alpha on top), the UI library's format.
// UI thread only.

#include <array>
#include <cstdint>

#include "app/state/theme_palette_size.h"

// The palette entries the panels read, by what they colour. An entry has one name: several
// panels that read it for different parts use that name.
enum PaletteSlot : int {
    kPaletteBackground = 0,
    kPaletteTitleBar = 1,
    kPaletteTrack = 2,
    kPalettePanelFill = 3,
    kPaletteFadeShade = 4,
    kPaletteLaneBackground = 5,
    kPaletteTransport = 6,
    kPaletteVideoArea = 7,
    kPalettePopup = 8,
    kPaletteOverlayTint = 9,
    kPaletteWorkAreaBand = 10,
    kPaletteLaneColumn = 11,
    kPaletteSceneLane = 12,
    kPaletteCollapsedLane = 13,
    kPaletteSeparator = 14,
    kPaletteSurface = 15,
    kPaletteText = 16,
    kPaletteSecondaryText = 17,
    kPaletteDimText = 18,
    kPaletteOnAccentText = 19,
    kPaletteAccent = 20,
    kPaletteAccentHovered = 21,
    kPaletteAccentBright = 22,
    kPaletteAccentDim = 23,
    kPaletteFrame = 24,
    kPaletteFrameHovered = 25,
    kPaletteFrameActive = 26,
    kPaletteButton = 27,
    kPaletteButtonHovered = 28,
    kPaletteCheckMark = 29,
    kPaletteScrollbar = 30,
    kPalettePanelButton = 31,
    kPalettePanelButtonHovered = 32,
    kPalettePanelButtonText = 33,
    kPaletteMixerToggleOn = 37,
    kPaletteMixerToggleOnHovered = 38,
    kPaletteMixerToggleOnActive = 39,
    kPaletteMixerToggleOffHovered = 40,
    kPaletteMixerToggleOnText = 41,
    kPaletteMixerToggleAltOn = 42,
    kPaletteMixerToggleAltOnHovered = 43,
    kPaletteMixerToggleAltOnActive = 44,
    kPaletteMixerToggleAltOffHovered = 45,
    kPaletteMixerToggleAltOnText = 46,
    kPaletteHeaderText = 47,
    kPaletteHeaderHovered = 51,
    kPaletteDanger = 52,
    kPaletteHero = 54,
    kPaletteSceneLink = 55,
    kPalettePlayhead = 56,
    kPaletteIntensityCurve = 57,
    kPaletteSceneRename = 58,
    kPaletteBand = 59,
    kPaletteMeterGreen = 60,
    kPaletteMeterAmber = 61,
    kPaletteMeterRed = 62,
    kPaletteActivity = 63,
    kPaletteKept = 64,
    kPaletteThreshold = 65,
    kPaletteAudition = 66,
    kPalettePin = 67,
    kPaletteTraceMarker = 69,
    kPaletteDropClips = 70,
    kPaletteVideoExtent = 71,
    kPaletteMuted = 72,
};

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
