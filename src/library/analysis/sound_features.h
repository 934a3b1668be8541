#pragma once
// The feature vector of a library sound and the similarity of two profiles, shared by the
// candidate scoring, the similar-sound search and the source region fitting.

#include "library/records/library_records.h"

constexpr int kSoundFeatureCount = 14;

// Of a LibraryFile, in this order: the five band energies divided by their sum (0.2 each when the
// sum is 0.01 or less), weight, highRatio, zeroCrossRate, flatness, harmonicRatio, crestDb / 20,
// peakToRmsDb / 20, temporalCentroid, spectralFlux.
struct SoundFeatures {
    float values[kSoundFeatureCount] = {};
};

SoundFeatures ExtractSoundFeatures(const LibraryFile& file);

// The five band energies divided by their sum; 0.2 each when the sum is 0.01 or less.
void NormalisedBandEnergy(const LibraryFile& file, float out[5]);

// Cosine of the angle between a and b over n points, summed in double precision, limited to 0..1;
// 0 when n <= 0 or either sum of squares is below 1e-8.
float CosineSimilarity(const float* a, const float* b, int n);
