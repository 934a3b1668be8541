#pragma once
// Opening the output stream for a device and a project rate.

#include <cstdint>

#include "audio/audio_device.h"

// Closes a running stream and opens deviceId for projectRate with the channels the device asks
// for. Returns false, with no stream running, when nothing opened; the caller reports that.
bool OpenAudioStream(AudioDevice& device, uint32_t deviceId, int projectRate);
