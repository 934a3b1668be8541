#pragma once
// Moving and reading the engine's playhead for the transport. UI thread; no engine mutex.

struct MixEngine;

// Puts the playhead at `seconds` (truncated to a frame) by an atomic exchange and raises
// seekPending, so the next mixed block clears the reverb tail. A block being mixed meanwhile keeps
// the new position. A non-finite time is ignored.
void SeekEngine(MixEngine& engine, double seconds);

// The playhead in seconds; 0 while the engine has no rate.
double GetPlayheadSeconds(const MixEngine& engine);
