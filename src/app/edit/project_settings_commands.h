#pragma once
// The Project tab's timeline and scale settings, apart from their drawing: the sample-rate change,
// the re-render after a scale change, and the timecode text of the timeline fields.
//
// Design note: the rate in force. The device may refuse a rate (a server with a fixed rate does);
// SetDeviceSampleRate then keeps the old one. The project, the engine and the reverb must follow the
// device, or new renders would run at a rate nobody plays: a refused rate puts all three back to the
// device's. The re-render after an accepted change never gets lost: when a busy task (or anything
// that refuses one) runs, the busy task's rebuildRequested is raised and the re-render follows it.
// None of these edits takes an undo snapshot. UI thread.

#include <cstddef>

// Frame rate used by the timeline fields: fps, or 25 when fps is 0 or less (or not a number).
float TimelineFieldRate(float fps);

// "%02d:%02d:%02d:%02d" of seconds at fps: total = int(seconds x r) frames (truncated), frames =
// total mod int(r), seconds = (total div int(r)) mod 60, minutes = (total div int(r x 60)) mod 60,
// hours = total div int(r x 3600), with r = TimelineFieldRate(fps).
void FormatTimelineTimecode(float seconds, float fps, char* out, std::size_t size);

// Reads "h:m:s[:f]" at fps: fewer than three numbers give false (value untouched). Numbers of any
// length are read whole (never wrapped); hours are held to 0..23, minutes and seconds to 0..59,
// frames to 0..max(0, int(r) - 1), and `heldToRange`, when given, tells whether any was held;
// value = h x 3600 + m x 60 + s + f / r.
bool ParseTimelineTimecode(const char* text, float fps, float& value, bool* heldToRange = nullptr);

// The Project tab's timecode fields: ParseTimelineTimecode, and when a number was out of range the
// toast "Timecode out of range - held to HH:MM:SS:FF" with the time taken.
bool TakeTimelineTimecodeText(const char* text, float fps, float& value);

// Sets the project, engine and reverb rate and asks the device for it. A refused rate puts the
// three back to the device's rate. When the rate in force changed and the project has layers, every
// layer is re-rendered ("Changing sample rate…"), or the re-render is left pending behind a running
// task. Returns the rate in force afterwards.
int ChangeProjectSampleRate(int rate);

// Re-renders every layer with the message when the project has layers; while a task runs (or a new
// one is refused) the busy task's rebuildRequested is raised instead. For the musical scale.
void ReRenderLayersForSettings(const char* message);

// The scale and root setters of the Musical Scale section: the value, then the re-render.
void SetProjectScaleType(int scaleType);
void SetProjectScaleRoot(int scaleRoot);

// The timeline fields: duration max(1, value); video start max(0, value) held to the project's
// limit, then the timeline lengthened to the video's end when it runs past it, held to the limit too
// (and a toast says so).
void SetTimelineDuration(float seconds);
void SetVideoStartTime(float seconds);
