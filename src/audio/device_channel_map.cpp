#include "audio/device_channel_map.h"

// Interim: the engine keeps its channel map until the output device lands.
void ApplyDeviceChannelMap() {}
