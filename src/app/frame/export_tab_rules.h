#pragma once
// The Export tab's window-free rules: when its Export button is enabled and what it says when it is
// not, the button's label, the wet-stem box's tooltip and the channel line of a WAV layout.

#include <string>

struct AppState;
struct TrackLayout;

// The first condition that keeps the Export button disabled, as its tooltip; null when the button is
// enabled. hasLayers: the project has at least one layer; audioCacheReady: the engine's rendered audio
// of the current layers is ready.
const char* ExportButtonRefusal(const AppState& app, bool hasLayers, bool audioCacheReady);

// The Export button's text after its icon: " Exporting…" while an export runs, else by the formats.
const char* ExportButtonText(const AppState& app);

// Whether the "Wet stem" box can be changed: a format is on and the reverb is on.
bool ReverbStemEnabled(const AppState& app, bool reverbOn);

// The "Wet stem" box's tooltip: the first that applies of the reverb being off, no format, and
// whether some live bus declares track slots.
const char* ReverbStemTooltip(const AppState& app, bool reverbOn, const TrackLayout& layout);

// The channel names of a WAV layout (ExportWavLayout 0..3) joined by blanks; the AmbiX components
// for AmbiX; empty for stereo, which shows no line.
std::string ExportWavChannelLine(int wavLayout);
