#include "audio/output_stream.h"

// Interim: no stream opens until the output device lands.
bool OpenAudioStream(AudioDevice& device, uint32_t, int) {
    device.streamOpen = false;
    return false;
}
