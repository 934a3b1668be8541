#pragma once
// The preferences file.

// Writes the preferences file from the current values.
void SavePrefs();
