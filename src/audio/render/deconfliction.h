#pragma once
// Deconfliction of simultaneous layers: layers of one event instance that start together are
// staggered by a few milliseconds, each layer gets a gain curve that pulls it back where louder
// layers own the bands it sounds in, and (optionally) fixed band cuts where overlapping layers
// dominate a band. Both passes change only layer fields, never the layer list, and take no lock:
// they run on the build's worker inside the post-pass, before the track repack.

struct ProjectDocumentFields;

// Recomputes deconOffset and deconGain of every unmuted layer (muted layers keep theirs):
// layers of one event starting within 15 ms of the instance's first layer are staggered, loudest
// first and then alternately after and before it; then a 32-point curve attenuates each non-hero
// layer where, on a 50 ms grid of five bands, other layers dominate its bands. Hero layers win
// every band and get no curve. A layer's crowding curve is folded into its deconGain.
void StaggerLayersAndMask(ProjectDocumentFields& document);

// Resets every layer's eqGains to unity, then gives each unmuted layer that is mostly overlapped
// by others up to 6 dB of cut in the bands where the overlapping layers outweigh it.
void ComputeSpectralDeconfliction(ProjectDocumentFields& document);
