#pragma once
// Writing the preferences file: written whole, atomically, after every change.

#include <string>

// empty without a per-user folder, and then nothing is read or written.
std::string GetPrefsPath();

// Writes the file from the current values. Does nothing before the first LoadPrefs, without a
// path, or when the temporary file cannot be written (the old file then stays).
void SavePrefs();

// The whole preferences text of the current values, in the file's key order.
std::string BuildPrefsText();
