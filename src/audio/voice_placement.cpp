#include "audio/voice_placement.h"

// Interim: leaves the voice's placement at its defaults ("not available") until voice placement lands.
void ComputeLayerSpatialParams(Voice&, const Event*) {}
