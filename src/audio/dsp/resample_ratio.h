#pragma once
// Stand-alone resampling by a ratio, and the source length that a block of cubic interpolation needs.

#include <vector>

// Resamples in place by the windowed sinc; `ratio` is input frames per output frame. Ratios that
// are not above 0 or lie within 1e-9 of 1 change nothing. The result has floor(n / ratio + 0.5)
// frames; a result of no frames empties the buffer, and one beyond the int range changes nothing.
void ResampleBufferByRatio(std::vector<float>& buffer, double ratio);

// How many source frames `frames` output frames of 4-point cubic interpolation read, starting at
// `phase` and advancing `step` per frame: 1 for no frames, else
// max(floor(frames * step + phase), floor((frames - 1) * step + phase) + 3).
// A floor outside the int range counts as the smallest int.
int ResampledLength(double phase, double step, int frames);
