#pragma once
// The Mixer tab: a row of channel strips (one per bus in bus order, then the picture's sound "Ref"
// and "Master") at the left and the reverb box at the right, all drawn with the draw list and
// invisible buttons. The strips edit engine values that the audio thread reads (gains, mutes,
// solos, sends, the deconfliction A/B switch) and the placement preferences; none of it takes an
// undo snapshot. The gesture state (scroll offset, meter ballistics, fader grabs, the placement
// bypass memory) lives in this room's files.

#include <imgui.h>

#include <vector>

#include "app/engine/mixer_strips.h"
#include "ui/widgets/ui_layout.h"

// Draws the tab at the cursor (the tab panel's top left) for one frame.
void DrawMixerTab(ImDrawList* drawList, const UILayout& layout);

// Where the last frame put the tab's controls, in screen units, for tests and measurements.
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
const MixerFrame& LastMixerFrame();

// Forgets the tab's gesture state (scroll offset, meters, grabs, placement memory); tests.
void ResetMixerTabState();
