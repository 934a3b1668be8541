#pragma once
// The saved output channel map of the open device.

// Loads the stored channel map of the open device into the engine's channel map.
void ApplyDeviceChannelMap();
