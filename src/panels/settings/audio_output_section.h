#pragma once
// The "Audio" section at the top of the Settings tab: the output device, the monitor format, the
// stream's rate and buffer, channel identification and routing, and the picture/sound offset.
// The device list is enumerated only while its combo is open (app/engine/audio_output_settings.h).

// Draws the section in the current window, width wide, with the layout's font size.
void DrawAudioOutputSection(float width, float fontSize);
