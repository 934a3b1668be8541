#pragma once
// The Mixer tab: a row of channel strips (one per bus in bus order, then the picture's sound "Ref"
// and "Master") at the left and the reverb box at the right, all drawn with the draw list and
// invisible buttons. The strips edit engine values that the audio thread reads (gains, mutes,
// solos, sends, the deconfliction A/B switch) and the placement preferences; none of it takes an
// undo snapshot. The gesture state (scroll offset, meter ballistics, fader grabs, the placement
// bypass memory) lives in this room's files.

#include <imgui.h>

#include "panels/mixer/mixer_frame.h"
#include "ui/widgets/ui_layout.h"

// Draws the tab at the cursor (the tab panel's top left) for one frame.
void DrawMixerTab(ImDrawList* drawList, const UILayout& layout);

// Where the last frame put the tab's controls (panels/mixer/mixer_frame.h).
const MixerFrame& LastMixerFrame();

// Forgets the tab's gesture state (scroll offset, meters, grabs, placement memory); tests.
void ResetMixerTabState();
