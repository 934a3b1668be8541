#pragma once
// Probes of a region of a source file: where its peak and its onset are, and the fades that suit it.
// Each opens the file by its path, or takes it from a SharedSourceFile that several probes of the
// same file share; either way it reads what a fresh open reads.

#include <cstdint>
#include <vector>

#include "audio/source/source_file.h"
#include "library/records/library_records.h"

// Sums of squared samples over consecutive blocks of `blockFrames` frames, all channels together:
// what the onset and fade probes measure.
struct BlockEnergies {
    std::vector<double> sumSquares;    // per block, each frame's sum (in double, channel after
                                       // channel from 0) added to the block's in frame order from 0
    std::vector<std::int64_t> samples;  // per block, the samples summed (0 for a block not reached)
    std::int64_t framesRead = 0;
};

// The block energies of frames [first, first + count) of `source`, the last block holding what is
// left; blocks the file ends before stay 0.
BlockEnergies ReadBlockEnergies(SourceFile& source, std::int64_t first, std::int64_t count, std::int64_t blockFrames);

// Time of the first frame with the largest sum of absolute samples in the region, from `start`.
// 0 when the file does not open, the region holds no frame or is silent.
float FindPeakOffset(const LibraryFile& file, float start, float length);
float FindPeakOffset(SharedSourceFile& source, float start, float length);

// Time at which the region first reaches a fifth of the RMS of its loudest window of max(32,
// rate / 500) frames (2 ms), from `start`. A region of fewer than two windows gives
// FindPeakOffset; 0 when the file does not open, the region is empty or nearly silent (below 1e-6).
float FindOnsetOffset(const LibraryFile& file, float start, float length);
float FindOnsetOffset(SharedSourceFile& source, float start, float length);

// A fade-in length for a layer that begins at `start`, from the first two seconds of the region:
// 0.008..0.06 s for a sharp start, growing with a slow swell's onset and rise up to 45% of the
// region and 2 s, at least 0.03 s. 0.005 for a region of 0.01 s or less; 0.02 when the file does
// not open, nothing can be read or the start is nearly silent.
float ChooseFadeIn(const LibraryFile& file, float start, float length);
float ChooseFadeIn(SharedSourceFile& source, float start, float length);

// A fade-out length for a layer that plays `length` seconds from `start` and peaks `syncOffset`
// after it, from at most 2000 windows of 5 ms of the tail after the peak: short when the sound has
// died away, long when it is still loud at the end; 0.02..3 s, and no more than 85% of the tail
// unless that is under 0.02 s. 0.01 when the tail is shorter than 20 ms or silent; 0.05 when the
// file does not open or the tail holds no frame.
float ChooseFadeOut(const LibraryFile& file, float start, float length, float syncOffset);
float ChooseFadeOut(SharedSourceFile& source, float start, float length, float syncOffset);
