#pragma once
// The size of the theme palette and the number of themes, apart from the palette's functions so that
// the list of globals (app/state/globals.h) declares the palette without including them: their own
// file reads the application state that list declares.

inline constexpr int kThemePaletteSize = 76;
inline constexpr int kThemeCount = 7;
