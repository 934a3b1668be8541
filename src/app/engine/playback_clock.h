#pragma once
// The frame's playback clock (UI thread): the playhead follows the engine while its voices play (or
// the frame time without them), the picture follows the playhead, playback stops at the end of the
// timeline and after an auditioned layer, and a stopped engine is kept at the playhead.

// One frame's step; deltaTime is the frame's duration in seconds.
void AdvancePlaybackClock(float deltaTime);

// Stops the transport: playing cleared, the engine's playing flag cleared, the picture paused.
void StopTransport();

// Stop: the transport stopped and everything sought back to 0.
void StopAndRewind();
