#pragma once
// A small open project for the editing-command tests: three events with layers and voices, two
// scenes, a selection, and a text that describes everything an undo step restores.

#include <string>

#include "audio/render/voice.h"
#include "project/project_document.h"

namespace qvtest {

// Events: 0 Spot at 1 s ("door slam"), 1 Bloom at 5 s, 2 Bed at 10 s. Layers of events 0, 1, 1,
// 2 (files /lib/a.wav, /lib/b.wav, /lib/b.wav, /lib/c.wav), one voice per layer. Scenes 0
// "Intro" (0..4 s, keywords "wind") and 1 "Chase" (4..12 s). Selection {1, 2}, primary 2.
void BuildCommandDocument();

// Everything an undo snapshot holds that the commands touch, as one comparable text.
std::string DescribeDocument();

// A voice for layer `layerIndex` of the document, linked to its event's intensity curve.
Voice MakeVoiceForLayer(int layerIndex);

}  // namespace qvtest
