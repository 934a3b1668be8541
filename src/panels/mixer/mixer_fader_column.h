#pragma once
// The fader-and-meter column of one mixer strip: the fader track with the meter in it, the dB
// scale, the cap, the fader's drag and double-click reset, and the readout under it.

#include <imgui.h>

#include "app/engine/mixer_strips.h"

// The strip's column: x..x+width across, the fader travel travelTop..travelBottom (the track
// runs 14 px inside it). Writes the strip's gain while its fader is dragged.
struct MixerColumnPlace {
    ImVec2 faderMin;
    ImVec2 faderMax;
    float capY = 0;
    float meterTop = 0;
};
MixerColumnPlace DrawMixerFaderColumn(ImDrawList* draw, const MixerStrip& strip, float x, float width, float travelTop,
                                      float travelBottom, bool muted);

// Forgets the faders' grab offsets and the just-reset mark.
void ResetMixerFaderState();
