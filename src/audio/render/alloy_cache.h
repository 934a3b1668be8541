#pragma once
// Alloy layers: one sound blended from up to four library sources, cached by layer id.

struct Layer;
struct Voice;

// Fills the voice's buffers, stereo flag and frame count with the layer's alloy audio. False when
// nothing could be rendered.
bool RenderAlloyCached(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice);
