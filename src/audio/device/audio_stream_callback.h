#pragma once
// The stream callback: renders project-rate blocks through the device's render callbacks and
// converts them to the device rate by four-point cubic interpolation. Runs on the audio library's
// stream thread: no lock and no allocation. The rings are sized when the stream opens and never
// grow here; a block longer than they take is played in parts.

// The stream callback; userData is the AudioDevice. Output holds frameCount frames of `channels`
// interleaved floats. Always returns 0 (keep running).
int AudioStreamCallback(void* output, void* input, unsigned int frameCount, double streamTime,
                        unsigned int status, void* userData);
