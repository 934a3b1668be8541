#pragma once
// Spreading a 0..1 brightness over the five EQ bands, and how much the layers sounding at one time
// pile up in one band (the timeline's band display).

struct ProjectDocumentFields;

// Five weights that sum to 1: Gaussian bumps around c = 0.8 x + 0.1 at the band centres 0.1, 0.3,
// 0.5, 0.7 and 0.9, each with a floor of 0.03. Returns the fifth.
float BrightnessToBandWeights(float x, float (&out)[5]);

// For band 0..4 at time t (seconds): (sum of the sounding unmuted layers' band energy / the largest
// one) - 1, at least 0; 0 with fewer than two layers, a largest energy below 0.01 or another band.
// A layer's energy is its weight's band share times its level (LayerLevel), and, deconflicted
// (`asPlaced` false, starts moved by deconOffset), times its deconGain curve. Allocates nothing and
// takes no lock.
float ComputeBandOverlapAt(const ProjectDocumentFields& document, float t, int band, bool asPlaced);
