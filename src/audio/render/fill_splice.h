#pragma once
// Fill audio spliced from an edit list of source chunks: each chunk {s, l, x} is copied from source
// frame s for l frames and enters over the previous output with an equal-power crossfade of x frames.
// Chunk starts count from the region loaded at the layer's sourceOffset, the origin the fill renderer
// records them in, so a fill rebuilt from its stored chunks reads the audio its first render read.

#include <cstdint>
#include <vector>

#include "audio/source/fill_chunk_replay.h"
#include "project/layer.h"

struct MixEngine;
struct Voice;

// Adds a join marker (centre and width as fractions of `total` frames) while fewer than 256 exist
// and the centre lies strictly inside the voice.
void RecordFillSplice(Voice& voice, int64_t centre, int64_t width, int64_t total);

// Builds a fill voice's left (and right) from the layer's fillChunks: int(rate x lengthSeconds)
// frames, the layer's duration when lengthSeconds is not above 0. Without a given source it loads
// 600 s from the layer's sourceOffset (stereo when fmt is not mono), and `sourceStereo` follows the
// load. Records the chunks used (at most 65) and the join markers. False only when the source
// cannot be loaded; the voice is then untouched.
bool RenderFillChunks(const Layer& layer, int rate, Voice& voice, const std::vector<float>* sourceLeft,
                      const std::vector<float>* sourceRight, bool sourceStereo, float lengthSeconds);

// The per-channel counterpart for a 3- to 12-channel source: replays the voice's recorded chunks
// into every channel, each max(1, floor(frameCount x pitch ratio + 0.5)) frames long (the length
// before the pitch shift). False when the voice has no chunks or the source is not multichannel.
bool SpliceSourceSegments(MixEngine& engine, const Layer& layer, const Voice& voice, int rate,
                          std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles);
