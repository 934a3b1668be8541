#pragma once
// The "REVERB" box at the right of the Mixer tab: the power button, the space picture with its
// macro drag and the six knobs, all writing the engine's ReverbSettings. Drawn inside the tab's
// child window in the same frame as the strips.

#include <imgui.h>

struct MixerFrame;

// Draws the box at min..max and records where its controls went.
void DrawMixerReverbPanel(ImDrawList* draw, ImVec2 min, ImVec2 max, MixerFrame& frame);
