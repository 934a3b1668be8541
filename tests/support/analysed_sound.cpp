/*
 * Writes a sum of five decaying sines to a sound file, then runs the analysis on that file to fill
 * the library row.
 */
#include "support/analysed_sound.h"

#include <cmath>
#include <cstdint>

#include "library/analysis/sound_analysis.h"
#include "support/sound_file.h"

namespace qvtest {

bool WriteAnalysedSound(const std::string& path, const std::string& name, const AnalysedSoundShape& shape,
                        LibraryFile& row) {
    constexpr int kRate = 48000;
    // One partial in each analysis band, centred on the middle band, tilted a little.
    static constexpr float kPartialHz[5] = {90.0f, 420.0f, 1150.0f, 3400.0f, 9100.0f};
    static constexpr float kPartialLevel[5] = {0.25f, 0.5f, 0.7f, 0.5f, 0.25f};
    float levels[5];
    // A tilt of 1 scales the partials by 0.4, 0.7, 1.0, 1.3 and 1.6 from low to high; a tilt of -1
    // reverses that.
    for (int k = 0; k < 5; ++k) levels[k] = kPartialLevel[k] * (1.0f + shape.tilt * 0.3f * float(k - 2));
    SoundFileShape file;
    file.rate = kRate;
    file.frames = static_cast<std::int64_t>(shape.seconds * kRate);
    const bool written = WriteSoundFile(path, file, [&](std::int64_t frame, int) {
        const float t = float(frame) / float(kRate);
        float sum = 0.0f;
        for (int k = 0; k < 5; ++k) sum += levels[k] * std::sin(6.2831853f * kPartialHz[k] * t);
        // The levels add up to 2.2 for any tilt from -1 to 1, so with a decay of 0 or more no
        // sample exceeds 0.66.
        return 0.3f * std::exp(-shape.decay * t) * sum;
    });
    if (!written) return false;
    row = InitLibraryFile();
    row.path = path;
    row.name = name;
    return AnalyseAudioFile(path, row);
}

}  // namespace qvtest
