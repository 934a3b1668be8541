/*
 * Resets a voice by assigning a freshly default-initialised one.
 */
#include "audio/voice.h"

void InitVoice(Voice& voice) {
    voice = Voice{};
}
