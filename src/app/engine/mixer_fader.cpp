/*
 * Converts between linear gain, dB and fader travel, and formats the dB readout. MakeFaderTaper
 * sets the split point, and the conversions read it from the taper, so a position converts back
 * correctly only with the taper that produced it.
 */
#include "app/engine/mixer_fader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

FaderTaper MakeFaderTaper(float maxGain) {
    FaderTaper taper;
    taper.maxDb = maxGain > 0.0f ? 20.0f * std::log10(maxGain) : 0.0f;
    // A maximum gain of 2 is about 6.02 dB, giving k 0.8. The conversions repeat the 0.5 dB test,
    // which keeps them from dividing by zero when k is 1.
    taper.k = taper.maxDb > 0.5f ? 0.8f : 1.0f;
    return taper;
}

float FaderDbToY(const FaderTaper& taper, float db) {
    if (db >= 0.0f && taper.maxDb > 0.5f) return taper.k + (1.0f - taper.k) * std::clamp(db / taper.maxDb, 0.0f, 1.0f);
    if (std::isnan(db)) return 0.0f;
    // With k 0.8, -30 dB gives 0.8 * (1 - 0.5) = 0.4.
    return std::clamp(taper.k * (1.0f - db / taper.floorDb), 0.0f, taper.k);
}

float FaderYToDb(const FaderTaper& taper, float y) {
    const float p = std::isnan(y) ? 0.0f : std::clamp(y, 0.0f, 1.0f);
    if (p >= taper.k && taper.maxDb > 0.5f) return (p - taper.k) / (1.0f - taper.k) * taper.maxDb;
    return (p / taper.k - 1.0f) * -taper.floorDb;
}

float FaderGainToY(const FaderTaper& taper, float gain) {
    // The negated test also sends NaN to the bottom.
    if (!(gain > kFaderSilentGain)) return 0.0f;
    return FaderDbToY(taper, 20.0f * std::log10(gain));
}

float FaderYToGain(const FaderTaper& taper, float y) {
    if (!(y > 0.001f)) return 0.0f;
    return std::pow(10.0f, FaderYToDb(taper, y) / 20.0f);
}

void FormatFaderReadout(float gain, char* out, std::size_t size) {
    if (size == 0) return;
    const float db = gain > kFaderSilentGain ? 20.0f * std::log10(gain) : kFaderFloorDb;
    if (!(gain > kFaderSilentGain) || db <= -59.0f) {
        std::snprintf(out, size, "-inf");
    } else {
        std::snprintf(out, size, "%.1f", db);
    }
}
