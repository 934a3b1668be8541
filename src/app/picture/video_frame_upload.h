#pragma once
// The shown picture's frame texture and sound, kept in step with shownVideo on the UI thread.
//
// The texture belongs to the UI thread (its GL context): the decoder only fills its rgba buffer and
// marks it dirty; UploadShownVideoFrame puts a dirty frame into the texture through the
// uploadVideoFrame hook before the video area is drawn, and makes a new texture when the picture's
// size changed. The published reference sound and its start time follow the shown reference:
// every change of shownVideo goes through ShowLoadedVideo or UnloadShownVideo.

// Uploads the shown picture's new frame into its texture (made on first use), or releases the
// texture when no picture is shown. UI thread, with the GL context current.
void UploadShownVideoFrame();

// Publishes the shown reference's sound at its start time and applies the gain of the Ref strip
// (0 when it is muted); frees sounds the audio thread let go of.
void ShowLoadedVideo();

// Unloads the shown picture, withdraws its sound and releases its texture.
void UnloadShownVideo();
