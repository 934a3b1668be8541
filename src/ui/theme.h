#pragma once
// The UI's colours and style.

// Writes the UI library's style from the current theme palette.
void ApplyThemeStyle();
