/*
 * Builds the sound files, layers and engines that the layer tests render. The sine and noise
 * writers go through WriteSource, which returns the path, or an empty string when writing fails,
 * so a test can pass the result straight to a layer builder. RenderAlone then appends the layer's
 * voice to the engine and returns it.
 */
#include "audio/mix/layer_fixtures.h"

#include <cmath>

#include "audio/mix/layer_render.h"
#include "audio/source/sound_fixtures.h"
#include "support/test_signals.h"

namespace qvtest {

std::unique_ptr<MixEngine> NewQuietEngine() {
    auto engine = std::make_unique<MixEngine>();
    engine->normalizeLUFS = false;
    return engine;
}

std::string WriteSource(const std::string& path, int frames, int channels,
                        const std::function<float(std::int64_t, int)>& sample, int rate) {
    SoundFileShape shape;
    shape.rate = rate;
    shape.channels = channels;
    shape.frames = frames;
    if (!WriteSoundFile(path, shape, sample)) return {};
    return path;
}

std::string WriteSineSource(const std::string& path, double seconds, double hz, float amplitude, int rate) {
    // The frame count is cut to a whole number, so a fractional length ends just short of the
    // requested seconds.
    return WriteSource(path, static_cast<int>(seconds * rate), 1,
                       [=](std::int64_t i, int) { return Sine(hz, amplitude, rate, i); }, rate);
}

std::string WriteNoiseSource(const std::string& path, double seconds, unsigned seed, int rate) {
    const int frames = static_cast<int>(seconds * rate);
    const std::vector<float> noise = Noise(frames, seed, 0.5f);
    return WriteSource(path, frames, 1, [&](std::int64_t i, int) {
        // The level moves between 0.2 and 1.0 at 0.7 Hz, one swell in about 1.43 s, so the peak of
        // the 0.5 noise varies from 0.1 to 0.5.
        const double swell = 0.6 + 0.4 * std::sin(2.0 * 3.141592653589793 * 0.7 * static_cast<double>(i) / rate);
        return static_cast<float>(noise[static_cast<std::size_t>(i)] * swell);
    }, rate);
}

Layer RegionLayer(const std::string& path, float seconds) {
    Layer layer;
    layer.filepath = path;
    layer.sourceDuration = seconds;
    layer.duration = seconds;
    return layer;
}

Layer FillLayer(const std::string& path, float offset, float seconds) {
    Layer layer;
    layer.filepath = path;
    layer.procMode = kProcFill;
    layer.sourceOffset = offset;
    layer.sourceDuration = seconds;
    layer.duration = seconds;
    return layer;
}

// The engine must hold at least one voice, since back() on an empty container is undefined.
const Voice& LastVoice(const MixEngine& engine) { return engine.voices.back(); }

const Voice& RenderAlone(MixEngine& engine, Layer& layer, int rate) {
    // The index passed is the position the new voice will take at the end of the list. The
    // returned reference points into that list, and appending another voice may invalidate it.
    RenderLayer(engine, layer, static_cast<int>(engine.voices.size()), rate, nullptr, 0, nullptr, 0, 0, false);
    return engine.voices.back();
}

}  // namespace qvtest
