#pragma once
// The file of one rendered variation: the engine's voices of the chosen events mixed offline, with
// an optional reverb tail, peak-normalised or only turned down to a peak, written as a 16- or 24-bit
// mono or stereo WAV with a bext record (when there is a description) and an iXML chunk. The
// caller sets the pending bext provenance before the call and clears it after.
//
// The whole variation is held in memory (two float buffers), which the one-hour limit bounds.

#include <set>
#include <string>

#include "project/reverb_settings.h"

struct MixEngine;

// Renders the voices of `selected` events of `engine` (the caller owns it, or holds its mutex) at
// the engine's rate and writes them to `path`: PCM_16 when bitDepth is 16 else PCM_24, one channel
// when `channels` is 1 else two. With `normalise` the peak is brought to peakDb dBFS; without it the
// file is only turned down when its peak exceeds that level. False, writing nothing, when no voice
// of the events sounds, when the render would pass one hour, or when the file cannot be opened; a
// file written short is deleted and gives false.
bool WriteVariationWav(const MixEngine& engine, const std::set<int>& selected, const std::string& path, int channels,
                       int bitDepth, bool reverbTail, const ReverbSettings& reverb, float peakDb, bool normalise,
                       const std::string* description, const std::string* ixml);

// The reverb tail added after the span: (decay x 9.7 + 0.3) x 1.1 + 0.1 seconds.
double VariationReverbTailSeconds(float decay);

// The bext description of a variation: texts of up to 255 characters unchanged; a longer one cut
// before its last ", " that ends within its first 257 characters (256 for a text of exactly 256)
// and starts at character 33 or later, else at 255 characters.
std::string CutVariationDescription(const std::string& text);
