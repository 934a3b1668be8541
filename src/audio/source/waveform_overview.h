#pragma once
// Waveform overviews of files for the timeline: 200 points per second, read once with libsndfile
// and cached by path for the life of the project. (A voice's own fixed overview is built in
// audio/render/voice.h.)
//
// The file cache is filled from the UI thread (commands, project open) and from build workers
// (render passes) while the timeline reads it, so every access goes through its mutex; entries
// are immutable once stored and handed out as shared pointers.

#include <memory>
#include <string>
#include <vector>

struct WaveformOverview {
    std::vector<float> peak;
    std::vector<float> rms;
    float duration = 0.0f;  // seconds
    int sampleRate = 0;     // the file's rate
    float largestPeak = 0.0f;  // the largest of `peak`
};

// Makes sure the cache holds the overview of `path` (the byte string as given; another spelling
// of the same file is another entry). An entry is never refreshed. A file that cannot be opened
// or has no frames is not cached, so the next call tries again.
void LoadWaveformOverview(const std::string& path);

// The cached overview of `path`, or null until LoadWaveformOverview has stored it.
std::shared_ptr<const WaveformOverview> FindWaveformOverview(const std::string& path);

// Empties the cache (new project, project open).
void ClearWaveformOverviews();
