#pragma once
// Fundamental-frequency estimation of rendered layers and library files: a difference-function
// (YIN-style) search, a quarter-rate retry for low notes and a spectral refinement with harmonic
// support for higher ones. Runs on render and analysis workers; never on the audio thread.

#include <vector>

// Magnitudes of a real spectrum; only the first `bins` entries take part in a peak search.
struct MagnitudeSpectrum {
    double binWidth = 0.0;  // Hz
    int bins = 0;
    std::vector<float> magnitudes;
};

// Frequency in Hz of a mono buffer, or 0 for no pitch; writes the confidence (0..1).
float EstimatePitch(const float* samples, int count, float sampleRate, float& confidence);

// The difference-function core on at most `maxWindow` samples: 30 Hz up to rate / 10000 lags.
float AutocorrelatePitch(const float* samples, int count, float sampleRate, float& confidence, int maxWindow);

// Refined frequency of the largest peak within frequency x relativeWidth of `frequency`, or 0
// when the search finds no clear local maximum.
float FindSpectralPeak(const MagnitudeSpectrum& spectrum, float frequency, float relativeWidth);

// Nearest MIDI note (0..127, -1 for no frequency) and the deviation in cents from the unclamped note.
void FrequencyToMidiNote(float frequency, int& note, float& cents);
