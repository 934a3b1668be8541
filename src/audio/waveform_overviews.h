#pragma once
// Per-file waveform overviews that the timeline draws for Clip events.

#include <string>

// Makes sure the overview cache holds the file's overview.
void LoadWaveformOverview(const std::string& path);
