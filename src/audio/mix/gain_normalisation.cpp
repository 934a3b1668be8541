#include "audio/mix/gain_normalisation.h"

#include "audio/mix/mix_engine.h"

// Interim: leaves the gains alone ("not available") until the gain normalisation lands.
void NormalizeVoiceGains(MixEngine& engine, bool fromBase) {
    (void)engine;
    (void)fromBase;
}
