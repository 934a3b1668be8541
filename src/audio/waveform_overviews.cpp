#include "audio/waveform_overviews.h"

// Interim: caches nothing ("not available") until the waveform overviews land.
void LoadWaveformOverview(const std::string& path) {
    (void)path;
}
