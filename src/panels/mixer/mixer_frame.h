#pragma once
// Where the last frame of the Mixer tab put its controls, in screen units, for tests and
// measurements: the strips the tab draws and the reverb box (panels/mixer/mixer_reverb_panel.h)
// both write it.

#include <imgui.h>

#include <vector>

#include "app/engine/mixer_strips.h"

struct MixerStripPlace {
    int index = 0;             // bus index, kRefStripIndex or kMasterStripIndex
    bool enabled = true;
    ImVec2 min;                // the strip's background
    ImVec2 max;
    ImVec2 faderMin;           // the fader's button (enabled strips)
    ImVec2 faderMax;
    float capY = 0;            // centre of the drawn cap
    float meterTop = 0;        // top of the meter bar; the track's bottom when nothing shows
    ImVec2 mute{-1, -1};       // button centres, -1 when not drawn
    ImVec2 solo{-1, -1};
    ImVec2 sendMin{-1, -1};    // the send bar (bus strips)
    ImVec2 sendMax{-1, -1};
};
struct MixerFrame {
    ImVec2 panelMin;
    ImVec2 panelMax;
    ImVec2 deconToggle;        // centre
    MixerStripRow row;
    ImVec2 busAreaMin;         // the bus strips' visible area
    ImVec2 busAreaMax;
    std::vector<MixerStripPlace> strips;  // in drawing order
    ImVec2 diffuseToggle{-1, -1};         // Master strip centres
    ImVec2 placementBypass{-1, -1};
    ImVec2 placementMin{-1, -1};          // the placement amount bar
    ImVec2 placementMax{-1, -1};
    ImVec2 scrollMin{-1, -1};             // the bus scroll bar's track, when it shows
    ImVec2 scrollMax{-1, -1};
    ImVec2 reverbPower;                   // centre
    ImVec2 spaceMin;                      // the space picture
    ImVec2 spaceMax;
    ImVec2 knobs[6];                      // centres, in the knob table's order
    float knobRadius = 0;
};
