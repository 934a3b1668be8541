#pragma once
// The crowding pass: where more than four layers sound at once, each non-hero layer gets a gentle
// attenuation curve (at most -4 dB, less for layers louder than their neighbours) that the stagger
// and mask pass reads.

struct ProjectDocumentFields;

// Counts unmuted layers (as placed) in 0.25 s bins, smooths the count over +-1 s and writes each
// unmuted non-hero layer's 32-point crowdGain where the smoothed count exceeds 4, setting
// hasCrowdGain; every other layer has hasCrowdGain cleared. Takes no lock.
void MarkCrowdedLayers(ProjectDocumentFields& document);
