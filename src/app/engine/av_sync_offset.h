#pragma once
// How far the picture is shown ahead of the sound it belongs to. UI thread.

// The picture-to-sound offset in seconds: the avSyncOffsetMs preference plus the output latency of
// the audio device (its latency frames over its rate, 48000 when the rate is unknown; nothing when
// the latency is unknown).
double GetAvSyncOffsetSeconds();
