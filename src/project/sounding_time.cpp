/*
 * Converts between seconds and samples in double precision; the layer functions feed their sum
 * through the same rounding.
 */
#include "project/sounding_time.h"

#include <algorithm>
#include <cmath>

#include "project/layer.h"

double SoundingStart(float startTime, float deconOffset) {
    // A damaged offset moves nothing: every delivery then places the layer at its own start alike.
    const double offset = std::isfinite(deconOffset) ? static_cast<double>(deconOffset) : 0.0;
    return static_cast<double>(startTime) + offset;
}

double LayerSoundingStart(const Layer& layer) { return SoundingStart(layer.startTime, layer.deconOffset); }

int64_t SecondsToNearestSample(double seconds, int rate) {
    if (rate < 1) return 0;
    const double samples = seconds * rate;
    // Checked before rounding, because llround has no defined result for NaN or infinity.
    if (!std::isfinite(samples)) return 0;
    // At 48000, 1.39999998 s gives 67199.999, which rounds to 67200. The bound lies below 2^53,
    // where doubles still hold every whole number.
    return std::llround(std::clamp(samples, -9.0e15, 9.0e15));
}

int64_t LayerSoundingSample(const Layer& layer, int rate) {
    return SecondsToNearestSample(LayerSoundingStart(layer), rate);
}

double SampleSeconds(int64_t sample, int rate) {
    return rate < 1 ? 0.0 : static_cast<double>(sample) / rate;
}
