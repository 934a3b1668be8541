#pragma once
// How far the picture is shown ahead of the sound it belongs to. UI thread.

// The picture-to-sound offset in seconds: the avSyncOffsetMs preference (plus the output latency
// once it is estimated).
float GetAvSyncOffsetSeconds();
