#pragma once
// The demo library's sounds, synthesised so that nothing recorded has to ship with the sources.

#include <string>

// Writes every demo sound into folder as 16-bit mono WAV files named in UCS style
// (CatID_FXName_Number.wav). False, with a line on standard error, when a file cannot be written.
bool WriteDemoSounds(const std::string& folder);
