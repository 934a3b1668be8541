#pragma once
// Audio of fill layers, which must sound for a given length: the source is trimmed to its active
// part, then cut once, looped with crossfades, or chained from segments that match at each join.
// Also the plain region loaders used when a region or clip voice is rendered again.

#include <string>

struct Voice;

// Renders int(sampleRate x targetDuration) frames from the source region that starts at
// `sourceOffset` (600 s are loaded). Records the chunks used (starts count from that region, at most
// 65) and the join markers. `lane` (the layer's groupTrack) staggers where lanes start in the source;
// `loop` (the layer's fillLoop) asks for a crossfaded loop. The same inputs always give the same fill.
// False only when the source cannot be loaded; the voice is then untouched.
bool RenderFillLayerAudio(const std::string& path, float sourceOffset, float targetDuration, int sampleRate,
                          bool wantStereo, Voice& voice, int lane, bool loop);

// Loads one region through the source cache into the voice's buffers and sets its frame count and
// stereo flag. True only when at least one sample was read.
bool LoadLayerRegionAudio(const std::string& path, float sourceOffset, float sourceDuration, int sampleRate,
                          bool wantStereo, Voice& voice);

// The same for a clip layer: true whenever the load succeeds.
bool LoadClipLayerAudio(const std::string& path, float sourceOffset, float sourceDuration, int sampleRate,
                        bool wantStereo, Voice& voice);
