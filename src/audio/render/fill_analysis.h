#pragma once
// Per-frame descriptors of a fill source, used to chain segments whose sound matches at each join.

#include <vector>

struct FillFrame {
    int position = 0;         // first source sample of the frame
    float rms = 0.0f;         // divided by the largest frame rms
    float brightness = 0.5f;  // spectral centroid of a 512-point spectrum, 0..1
    float noisiness = 0.5f;   // share of energy a slow follower does not track, 0..1
    float zcr = 0.0f;         // zero-crossing rate, divided by the largest
};

// Frames every `hop` samples over source[start, end), each `window` samples long (cut at `end`):
// max(1, (end - start - window) / hop + 1) frames. `hop` must be at least 1.
std::vector<FillFrame> AnalyseFillFrames(const std::vector<float>& source, int start, int end, int hop, int window);

// Weighted distance: sqrt(4 drms^2 + 2 dbrightness^2 + 2 dnoisiness^2 + dzcr^2).
float FillFrameDistance(const FillFrame& a, const FillFrame& b);
