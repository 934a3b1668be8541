#pragma once
// How far the running picture load has come, 0..1: written by the load (thread), read by the UI.

// Sets the progress to 0 at the start of a load.
void ResetVideoLoadProgress();

// Raises the progress to `value` when that is higher; it never falls during a load.
void RaiseVideoLoadProgress(float value);

// The progress now.
float GetVideoLoadProgress();
