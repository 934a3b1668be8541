/*
 * Writes a 440 Hz sine at a quarter of full scale by handing WriteSoundFile a function of the
 * frame index.
 */
#include "support/wav_fixture.h"

#include <cmath>

#include "support/sound_file.h"

namespace qvtest {

bool WriteTestWav(const std::string& path, double seconds, int rate, int channels) {
    SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    shape.rate = rate;
    shape.channels = channels;
    // Rounded to whole frames: 0.5 s at 44100 gives 22050.
    shape.frames = std::llround(seconds * rate);
    return WriteSoundFile(path, shape, [rate](std::int64_t i, int) {
        return 0.25f * static_cast<float>(std::sin(6.283185307 * 440.0 * i / rate));
    });
}

}  // namespace qvtest
