#pragma once
// Equal-power stereo panning of a mono or stereo source from its placement. Pure; any thread.

// Gains from each source channel to each output channel: gLL source left to output left, gLR
// source left to output right, gRL and gRR the same for the source's right channel (0 for a mono
// source). `amount` (clamped to 0..2) scales how far the source moves toward `azimuth` (radians,
// positive to the left). A stereo source keeps its channels hard left and right at amount 0 and
// sits at azimuth +-`width` at amount 1; sin(width) is held to 0..0.9.
void ComputeStereoPan(float azimuth, float width, bool stereo, float amount, float& gLL, float& gLR, float& gRL,
                      float& gRR);
