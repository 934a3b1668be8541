#pragma once
// Speaker identification: quiet pink noise on one device channel, faded in and out over 15 ms.
// The settings write testNoise.requestedChannel (-1 off); everything else belongs to the stream
// thread.

struct MixEngine;

// Takes over the interleaved block while a channel test runs: the noise on the active channel and
// silence elsewhere (only silence when the device lacks that channel). False, leaving the buffer
// alone, when no test is running.
bool RenderChannelTestNoise(MixEngine& engine, float* output, int channels, int frames);
