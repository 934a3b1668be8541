#pragma once
// Captures of the finished frame, taken after the UI is drawn and before the buffers swap.

#include <cstdint>
#include <vector>

// The back buffer as RGBA rows, top row first; false when it is empty.
bool ReadBackBufferRGBA(std::vector<uint8_t>& pixels, int& width, int& height);

// Copies the back buffer into the busy overlay's backdrop texture (top row first) and clears
// backdropPending; on failure the request stays for the next frame.
void SnapshotBackBuffer();

// Takes pendingThumbnailPath and writes the frame there as a 400-pixel-wide PNG. A failure is not
// reported and not retried.
void WriteProjectThumbnail();

// Deletes the backdrop texture and its framebuffer at shut-down.
void ReleaseBackdrop();
