#pragma once
// The UI's colours and style.

// Stores the theme index and fills the palette for themes 0..6; any other index changes no colour.
void SetThemePalette(int theme);

// Writes the UI library's style from the current theme palette.
void ApplyThemeStyle();
