#pragma once
// Where a layer sounds, in seconds and in samples: the one rule that the live mix, the offline
// renders, every WAV writer's time reference and the AAF share, so that no two deliveries of one
// layer disagree by a sample.
//
// Design note: the sounding start is startTime + deconOffset added as doubles (a float sum loses up
// to a third of a sample past 200 s), and a time becomes a sample by rounding to the nearest one
// (1.4 s is 1.39999998 as a float: truncating would land it one sample early). Positions inside a
// file are differences of such samples (the layer's sample minus the file start's sample), and a
// file's time reference is the sum of the samples of its parts, so a clip's place in the AAF, its
// essence's time reference and its place in a range-long WAV always agree.

#include <cstdint>

struct Layer;

// startTime + deconOffset as a double; a deconOffset that is not finite counts as 0.
double SoundingStart(float startTime, float deconOffset);

// SoundingStart of the layer's startTime and deconOffset.
double LayerSoundingStart(const Layer& layer);

// seconds x rate rounded to the nearest sample (halves away from zero), held to +-9e15; 0 for a
// time that is not finite or a rate below 1.
int64_t SecondsToNearestSample(double seconds, int rate);

// The sample at which the layer sounds: SecondsToNearestSample of its sounding start.
int64_t LayerSoundingSample(const Layer& layer, int rate);

// The time of a whole sample (sample / rate), which SecondsToNearestSample turns back into exactly
// that sample; 0 for a rate below 1.
double SampleSeconds(int64_t sample, int rate);
