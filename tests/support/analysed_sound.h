#pragma once
// Library rows made from sound files the test writes: a broadband decaying tone, analysed as a
// folder scan analyses it, so that the candidate ranking and the region fitting see real figures.

#include <string>

#include "library/records/library_records.h"

namespace qvtest {

// The shape of a written sound: its length, a spectral tilt (-1..1, positive brighter) and how fast
// it decays (per second).
struct AnalysedSoundShape {
    float seconds = 1.0f;
    float tilt = 0.0f;
    float decay = 3.0f;
};

// Writes the sound to `path` (48 kHz mono float) and analyses it into `row`, named `name`.
// False when the file cannot be written or analysed.
bool WriteAnalysedSound(const std::string& path, const std::string& name, const AnalysedSoundShape& shape,
                        LibraryFile& row);

}  // namespace qvtest
